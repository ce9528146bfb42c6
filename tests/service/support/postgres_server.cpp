/*
 * Builds a private PostgreSQL cluster for tests and drives it through the system's server
 * programs. The constructor finds the newest installed version, makes a temporary folder, runs
 * initdb in it and starts pg_ctl on a loopback port, trying up to kPortAttempts ports. Stop,
 * Start, Pause and Resume then change the shared running_, port_ and paused_ state. The destructor
 * resumes, stops and removes the folder, in that order. Every server program goes through
 * RunProgram, which runs it as "nobody" under runuser when the process is root; SQL goes through
 * libpq.
 */
#include "postgres_server.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

extern char** environ;

namespace brenvik::testing {

namespace {

// Superuser name given to initdb and used in every connection URI; trust authentication means no
// password is needed.
constexpr const char* kUser = "brenvik";
constexpr const char* kUnprivilegedUser = "nobody";
constexpr int kPortAttempts = 5;

// The newest PostgreSQL installed under /usr/lib/postgresql/VERSION/bin.
std::filesystem::path ServerPrograms() {
    std::filesystem::path best;
    int bestVersion = -1;
    std::error_code error;
    // The error_code overload turns a missing /usr/lib/postgresql into an empty loop, so the
    // result is an empty path instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
        // atoi reads the leading digits of the folder name, so "16" gives 16 and a name without
        // digits gives 0; the folder counts only if it also holds bin/pg_ctl.
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion && std::filesystem::exists(entry.path() / "bin/pg_ctl")) {
            bestVersion = version;
            best = entry.path() / "bin";
        }
    }
    return best;
}

// Runs a program to its end with output to `log`, as the unprivileged user when
// we are root; its exit status, or -1.
int RunProgram(std::vector<std::string> args, const std::filesystem::path& log) {
    if (geteuid() == 0) {
        // runuser becomes argv[0] and the real program follows "--": {initdb, -D, …} becomes
        // {/usr/sbin/runuser, -u, nobody, --, initdb, -D, …}.
        args.insert(args.begin(), {"/usr/sbin/runuser", "-u", kUnprivilegedUser, "--"});
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending lets several pg_ctl runs share one log; stderr is then made a copy of this stdout
    // descriptor.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a full path; a non-zero result is an
    // error number, not -1.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port that was free a moment ago; the server may still lose it to someone else,
// so the caller retries with another.
int FreePort() {
    // Binding to port 0 on loopback lets the kernel pick an unused port, which getsockname
    // reports; closing frees it for the server. Returns 0 on any failure, which StartOn refuses.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

}  // namespace

PostgresServer::PostgresServer() {
    const std::filesystem::path programs = ServerPrograms();
    if (programs.empty()) {
        error_ = "no PostgreSQL server under /usr/lib/postgresql (Debian package postgresql)";
        return;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brenvik-postgres-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot make a temporary folder";
        return;
    }
    folder_ = pattern;
    // Only as root: the folder belongs to root, but initdb and the server run as nobody and must
    // write in it.
    if (geteuid() == 0) {
        const passwd* user = getpwnam(kUnprivilegedUser);
        if (user == nullptr || chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) {
            error_ = std::string("cannot hand the folder to the user ") + kUnprivilegedUser;
            return;
        }
    }
    const int initdb =
        RunProgram({(programs / "initdb").string(), "-D", (folder_ / "data").string(), "-U", kUser,
                    "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"},
                   folder_ / "initdb.log");
    if (initdb != 0) {
        error_ = "initdb failed, see " + (folder_ / "initdb.log").string();
        return;
    }
    // Stops at the first success; a port taken between FreePort and the server binding it makes
    // pg_ctl fail, and the next attempt picks another.
    for (int attempt = 0; attempt < kPortAttempts && !running_; ++attempt) {
        StartOn(FreePort());
    }
    if (!running_) error_ = "pg_ctl start failed, see " + (folder_ / "server.log").string();
}

PostgresServer::~PostgresServer() {
    // A stopped server cannot act on pg_ctl's stop request, so without Resume first, Stop would
    // wait out its 30 second limit.
    Resume();
    if (running_) Stop("fast");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool PostgresServer::StartOn(int port) {
    // Port 0 means FreePort failed, or Start was called before any start succeeded.
    if (port == 0) return false;
    // The Unix socket goes into the temporary folder, which the server's user can write; TCP
    // listens on loopback only.
    const std::string settings =
        "-p " + std::to_string(port) +
        " -c listen_addresses=127.0.0.1 -c unix_socket_directories=" + folder_.string() +
        " -c max_connections=200";
    const int status =
        RunProgram({(ServerPrograms() / "pg_ctl").string(), "-D", (folder_ / "data").string(), "-l",
                    (folder_ / "server.log").string(), "-o", settings, "-w", "-t", "30", "start"},
                   folder_ / "pg_ctl.log");
    // port_ changes only on success, so Start later reuses the last port that worked.
    running_ = status == 0;
    if (running_) port_ = port;
    return running_;
}

bool PostgresServer::Start() { return !running_ && StartOn(port_); }

bool PostgresServer::Stop(const char* mode) {
    if (!running_) return false;
    const int status =
        RunProgram({(ServerPrograms() / "pg_ctl").string(), "-D", (folder_ / "data").string(), "-m",
                    mode, "-w", "-t", "30", "stop"},
                   folder_ / "pg_ctl.log");
    // When pg_ctl fails the server still counts as running, so a later Stop or the destructor
    // tries again.
    running_ = status != 0;
    return status == 0;
}

bool PostgresServer::Pause() {
    // A second Pause before Resume is refused, so paused_ never lists a process twice.
    if (!running_ || !paused_.empty()) return false;
    int postmaster = 0;
    // The first line of postmaster.pid is the server's process id; a missing file leaves
    // postmaster at 0 and Pause fails.
    std::ifstream(folder_ / "data/postmaster.pid") >> postmaster;
    if (postmaster <= 0 || kill(postmaster, SIGSTOP) != 0) return false;
    paused_.push_back(postmaster);
    // Its children: the sessions and the background processes. Stopped after it, so
    // that no new one starts meanwhile.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const int pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (name) state ppid …; the name may hold blanks and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        // After the last ')' come state and parent: "123 (a) b) S 100 …" gives S and 100. Only
        // direct children of the server are stopped.
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == postmaster && kill(pid, SIGSTOP) == 0) {
            paused_.push_back(pid);
        }
    }
    return true;
}

void PostgresServer::Resume() {
    // The children first, so that the server finds them running when it wakes.
    for (auto pid = paused_.rbegin(); pid != paused_.rend(); ++pid) kill(*pid, SIGCONT);
    paused_.clear();
}

std::string PostgresServer::CreateDatabase() {
    if (!running_) return {};
    const std::string base =
        "postgresql://" + std::string(kUser) + "@127.0.0.1:" + std::to_string(port_) + "/";
    // Each call takes a new name from the counter (links1, links2, …); the statement runs through
    // the postgres database, since the new one does not exist yet.
    const std::string name = "links" + std::to_string(++databases_);
    bool ok = false;
    Query(base + "postgres", "CREATE DATABASE " + name, &ok);
    return ok ? base + name : std::string();
}

namespace {

// ok turns true for any successful command, even one with no rows, which also returns "", so ""
// alone does not tell success from failure.
std::string FirstValue(PGconn* conn, const std::string& sql, bool* ok) {
    if (ok) *ok = false;
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) return {};
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn, sql.c_str()), PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return {};
    if (ok) *ok = true;
    if (status != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return {};
    return PQgetvalue(result.get(), 0, 0);
}

}  // namespace

std::string PostgresServer::Query(const std::string& uri, const std::string& sql, bool* ok) {
    // A connection of its own for each call, closed by PQfinish when the call returns.
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(uri.c_str()), PQfinish);
    return FirstValue(conn.get(), sql, ok);
}

// Keeps the libpq type out of the header; its destructor closes the connection with the session.
struct PostgresSession::Connection {
    PGconn* conn = nullptr;
    ~Connection() { PQfinish(conn); }
};

PostgresSession::PostgresSession(const std::string& uri)
    : connection_(std::make_unique<Connection>()) {
    // A failed connection is not reported here; Run and Query then fail on it.
    connection_->conn = PQconnectdb(uri.c_str());
}

PostgresSession::~PostgresSession() = default;

bool PostgresSession::Run(const std::string& sql, std::string* error) {
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(connection_->conn, sql.c_str()),
                                                          PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok && error) *error = PQerrorMessage(connection_->conn);
    return ok;
}

std::string PostgresSession::Query(const std::string& sql, bool* ok) {
    return FirstValue(connection_->conn, sql, ok);
}

PostgresServer& SharedPostgres() {
    // Made on the first call and destroyed at process exit, which stops the server and removes its
    // folder; C++ makes that first initialisation thread-safe.
    static PostgresServer server;
    return server;
}

}  // namespace brenvik::testing
