/*
 * Starts and stops the brenvik-shortd service under test and talks to it over HTTP. ShortdProcess
 * spawns it with stdout on a pipe, reads the first line to learn the port it chose, and later ends
 * it with SIGTERM, then SIGKILL if it lingers. RunShortd instead runs one command to its end.
 * SendRequest performs one libcurl request and fills an HttpResult, whose helpers read headers and
 * the flat JSON body.
 */
#include "shortd_process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/ascii_case.h"

extern char** environ;

namespace brenvik::testing {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(15);

// The pointers point into `args`, which must outlive the returned vector and stay unchanged.
std::vector<char*> ArgumentVector(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Waits for the child to end; -1 when it has not within the time-out.
int WaitForExit(pid_t pid, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // The exit code, or 128 plus the signal number for a killed child: SIGKILL (9) gives 137.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

size_t CollectBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    // Returning the full count tells libcurl every byte was taken; any other value aborts the
    // transfer.
    return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* target) {
    const std::string line(data, size * count);
    const std::size_t colon = line.find(':');
    // Lines without a colon, such as the status line and the blank last line, are skipped; a
    // repeated header keeps its last value. "Location: /x\r\n" stores "location" as "/x".
    if (colon != std::string::npos) {
        const std::string name = AsciiLowered(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n") + 1);
        (*static_cast<std::map<std::string, std::string>*>(target))[name] = value;
    }
    return size * count;
}

}  // namespace

TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brenvik-shortd-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

ShortdProcess::ShortdProcess(const std::filesystem::path& database,
                             const std::filesystem::path& logFile,
                             const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args = {BRENVIK_SHORTD_PATH, "--listen", "127.0.0.1:0", "--db",
                                     database.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the service; only the dup2 copy on its stdout survives
    // exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    auto argv = ArgumentVector(args);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so read sees end of file once the service closes stdout or
    // exits.
    close(pipeFds[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(pipeFds[0]);
        return;
    }
    // The first line says where it listens: "listening on http://127.0.0.1:PORT".
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // Reads until a newline arrives or 10 seconds pass, polling every 100 ms.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{pipeFds[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    const std::size_t colon = line.rfind(':');
    if (line.starts_with("listening on http://") && colon != std::string::npos) {
        port_ = std::atoi(line.c_str() + colon + 1);
    }
}

ShortdProcess::~ShortdProcess() { Stop(); }

int ShortdProcess::Stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    // The returned status is that of the SIGTERM wait, so a process that needed SIGKILL reports
    // -1.
    int status = WaitForExit(pid_, kStopTimeout);
    if (status == -1) {
        kill(pid_, SIGKILL);
        WaitForExit(pid_, kStopTimeout);
    }
    // Reset so a second Stop, Kill or the destructor does nothing.
    pid_ = -1;
    port_ = 0;
    return status;
}

void ShortdProcess::Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

void ShortdProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Waiting reaps the killed child so no zombie remains.
    WaitForExit(pid_, kStopTimeout);
    pid_ = -1;
    port_ = 0;
}

int RunShortd(const std::vector<std::string>& extraArgs, const std::filesystem::path& input,
              const std::filesystem::path& output) {
    std::vector<std::string> args = {BRENVIK_SHORTD_PATH};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without a file the child shares the test's stdin or stdout.
    if (!input.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    }
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    auto argv = ArgumentVector(args);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    // -1 also when the command has not ended within 15 seconds.
    return WaitForExit(pid, kStopTimeout);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string HttpResult::Header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    // CollectHeader lowered every key, so only a lower-case name can match.
    return found == headers.end() ? std::string() : found->second;
}

FlatJsonObject HttpResult::Json() const {
    return ReadFlatJsonObject(body).value_or(FlatJsonObject{});
}

std::string HttpResult::JsonText(const std::string& member) const {
    const FlatJsonObject object = Json();
    const auto found = object.find(member);
    // Distinct markers let a failed comparison show whether the member was missing or not a
    // string.
    if (found == object.end()) return "<absent>";
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : "<not a string>";
}

HttpResult SendRequest(HttpMethod method, const std::string& url, const std::string& body,
                       const std::vector<std::string>& extraHeaders) {
    // The local static runs curl_global_init once, on the first request, and remembers whether it
    // worked.
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    HttpResult result;
    if (!curlReady) return result;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return result;
    curl_slist* headers = nullptr;
    for (const auto& header : extraHeaders) headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // Keeps libcurl from using signals for its time-outs, which matters when tests run threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    if (method == HttpMethod::Head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (method == HttpMethod::Post) {
        // CURLOPT_POSTFIELDS does not copy, so body must live through curl_easy_perform; the
        // explicit size lets it hold NUL bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    if (curl_easy_perform(curl) == CURLE_OK) {
        // status stays 0 when the transfer failed, which is how HttpResult marks no reply.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

HttpResult PostCreate(const std::string& baseUrl, const std::string& formBody) {
    return SendRequest(
        HttpMethod::Post, baseUrl + "/create.php", formBody,
        {"Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded"});
}

}  // namespace brenvik::testing
