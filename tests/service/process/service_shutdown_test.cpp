// SIGTERM while keep-alive clients post creates: the service exits cleanly and keeps
// every link it acknowledged.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shortd_process.h"

namespace brenvik::testing {
namespace {

// Four threads each keep one connection alive, so the stop arrives while several creates are in
// flight at once.
constexpr int kClients = 4;
constexpr int kMaxCreatesPerClient = 20000;
// Together with kMaxCreatesPerClient, this bounds each client's loop, so a service that never
// stops answering cannot hang the test; the loop ends on whichever limit comes first.
constexpr auto kMaxLoad = std::chrono::seconds(20);

// libcurl write callback that appends each chunk to the std::string given as CURLOPT_WRITEDATA;
// returning size * count tells libcurl the whole chunk was taken, and any other value makes the
// transfer fail.
size_t KeepBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Posts creates over one kept-alive connection until the service stops answering;
// returns the aliases it acknowledged.
std::vector<std::string> PostUntilRefused(const std::string& baseUrl, int client,
                                          std::atomic<int>& answered) {
    std::vector<std::string> acknowledged;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return acknowledged;
    curl_slist* headers =
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    const std::string url = baseUrl + "/create.php";
    std::string body;
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Keeps libcurl from using signals for its timeouts, which matters because four threads run
    // transfers at the same time.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    const auto deadline = std::chrono::steady_clock::now() + kMaxLoad;
    for (int i = 0; i < kMaxCreatesPerClient && std::chrono::steady_clock::now() < deadline; ++i) {
        const std::string alias = "c" + std::to_string(client) + "_" + std::to_string(i);
        // The alias is fixed by client and index, for example c2_17, so every acknowledged one can
        // be looked up by name in the export afterwards.
        body = "url=https%3A%2F%2Fexample.com%2F" + alias + "&alias=" + alias;
        reply.clear();
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        // A transport error, such as a refused or reset connection once the service has stopped,
        // is the normal way out of the loop.
        if (curl_easy_perform(curl) != CURLE_OK) break;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Counts every answer, 200 or 503, so the main thread can tell how far the load has got.
        answered.fetch_add(1);
        if (status == 200) {
            acknowledged.push_back(alias);
        } else if (status != 503) {
            ADD_FAILURE() << "status " << status << ": " << reply;
            break;
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return acknowledged;
}

TEST(ShortdShutdown, SigtermUnderCreateLoadExitsCleanlyAndKeepsWhatItAcknowledged) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempFolder folder;
        const auto database = folder.Path("links.db");
        ShortdProcess service(database, folder.Path("log"));
        ASSERT_TRUE(service.IsRunning());

        std::atomic<int> answered{0};
        std::vector<std::vector<std::string>> acknowledged(kClients);
        std::vector<std::thread> clients;
        for (int client = 0; client < kClients; ++client) {
            clients.emplace_back([&, client] {
                acknowledged[client] = PostUntilRefused(service.BaseUrl(), client, answered);
            });
        }
        // Stop in the middle of the load.
        const auto loadDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Round r waits for 200 + 100·r answers, for example 500 in round 3, so each of the five
        // rounds stops at a different point in the load; the deadline stops the wait if the load
        // is slow.
        while (answered.load() < 200 + 100 * round &&
               std::chrono::steady_clock::now() < loadDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Stop comes before join because the clients leave their loops only once the service stops
        // answering.
        const int status = service.Stop();
        const std::string log = ReadWholeFile(folder.Path("log"));
        // Shows only the last 2000 bytes of the log; min keeps the start of substr at 0 when the
        // log is shorter.
        EXPECT_EQ(status, 0) << log.substr(log.size() - std::min<std::size_t>(log.size(), 2000));
        for (auto& client : clients) client.join();

        const auto exported = folder.Path("export.jsonl");
        // The export runs on the database file after the process has exited, so it sees only what
        // the service wrote before it stopped.
        ASSERT_EQ(RunShortd({"export", "--db", database.string()}, {}, exported), 0);
        const std::string lines = ReadWholeFile(exported);
        std::size_t total = 0;
        for (const auto& aliases : acknowledged) {
            total += aliases.size();
            for (const std::string& alias : aliases) {
                ASSERT_NE(lines.find("\"alias\":\"" + alias + "\""), std::string::npos) << alias;
            }
        }
        // Guards against a stop that came before any create was acknowledged, which would leave
        // the check above with nothing to check.
        EXPECT_GT(total, 0u);
    }
}

}  // namespace
}  // namespace brenvik::testing
