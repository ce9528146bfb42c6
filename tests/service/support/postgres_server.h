#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brenvik::testing {

// A throw-away PostgreSQL server from the system's packages: a cluster made with
// initdb in a temporary folder and served by pg_ctl on 127.0.0.1 at a free port.
// PostgreSQL refuses to run as root, so as root (CI) the folder is handed to the
// unprivileged user "nobody" and the server programs run as that user.
// Stopped and removed when destroyed.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool IsRunning() const { return running_; }
    // Why the server could not be made or started.
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }

    // A new, empty database on this server; its connection URI ("" on failure).
    std::string CreateDatabase();
    // Runs SQL on the database at `uri`; the first value of the result, or "" (with
    // `ok` false) on failure.
    static std::string Query(const std::string& uri, const std::string& sql, bool* ok = nullptr);

    // Stops the server: "fast" ends sessions cleanly, "immediate" is a crash.
    bool Stop(const char* mode = "fast");
    // Starts it again on the same port.
    bool Start();
    // Freezes the server and every session of it with SIGSTOP, as a hung machine would:
    // connections stay open and connecting still reaches the kernel, but nothing answers.
    bool Pause();
    // SIGCONT for what Pause stopped.
    void Resume();

private:
    bool StartOn(int port);

    std::filesystem::path folder_;
    std::vector<int> paused_;
    std::string error_;
    int port_ = 0;
    int databases_ = 0;
    bool running_ = false;
};

// One connection to a database held open, for a transaction that stays under way
// (a lock held, a row not yet committed) while the service works beside it.
class PostgresSession {
public:
    explicit PostgresSession(const std::string& uri);
    ~PostgresSession();
    PostgresSession(const PostgresSession&) = delete;
    PostgresSession& operator=(const PostgresSession&) = delete;

    // Runs SQL; false (with the server's message in `error`) when it failed.
    bool Run(const std::string& sql, std::string* error = nullptr);
    // The first value of the result, or "" (with `ok` false) on failure.
    std::string Query(const std::string& sql, bool* ok = nullptr);

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// One server shared by the tests of this process, started at first use.
PostgresServer& SharedPostgres();

}  // namespace brenvik::testing
