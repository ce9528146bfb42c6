// Several brenvik-shortd instances on one PostgreSQL database: what one makes the
// others serve at once, clashes across instances, a killed instance, the database
// going away and coming back under load, a database that hangs or holds locks, and a
// visit count stuck on a session that stopped answering.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "postgres_server.h"
#include "shortd_process.h"

namespace brenvik::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What "answers within a few seconds" means here: the store's request time (3 s) and
// room for a slow machine.
constexpr auto kFewSeconds = 5s;

// Polls `done` until it holds or `limit` passes; whether it held.
bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A request and how long its answer took.
struct TimedResult {
    HttpResult result;
    Clock::duration took;
};

TimedResult Timed(const std::function<HttpResult()>& send) {
    const auto start = Clock::now();
    HttpResult result = send();
    return {std::move(result), Clock::now() - start};
}

// The server frozen for the scope's length, and running again however the test ends.
class PausedServer {
public:
    explicit PausedServer(PostgresServer& server) : server_(server), paused_(server.Pause()) {}
    ~PausedServer() { server_.Resume(); }
    PausedServer(const PausedServer&) = delete;
    PausedServer& operator=(const PausedServer&) = delete;
    bool IsPaused() const { return paused_; }

private:
    PostgresServer& server_;
    bool paused_;
};

// Server sessions (backend processes) stopped with SIGSTOP for the scope's length: each
// keeps its connection open and answers nothing, while the server and its other
// sessions go on. Continued however the test ends.
class FrozenSessions {
public:
    explicit FrozenSessions(const std::vector<pid_t>& pids) {
        for (const pid_t pid : pids) {
            if (kill(pid, SIGSTOP) == 0) frozen_.push_back(pid);
        }
    }
    ~FrozenSessions() {
        for (const pid_t pid : frozen_) kill(pid, SIGCONT);
    }
    FrozenSessions(const FrozenSessions&) = delete;
    FrozenSessions& operator=(const FrozenSessions&) = delete;
    std::size_t Count() const { return frozen_.size(); }

private:
    std::vector<pid_t> frozen_;
};

struct Acknowledged {
    std::string alias;
    std::string longUrl;
};

class ShortdPostgresTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.IsRunning()) << server_.Error();
        database_ = server_.CreateDatabase();
        ASSERT_FALSE(database_.empty());
    }

    std::unique_ptr<ShortdProcess> StartInstance(const std::string& logName,
                                                 const std::vector<std::string>& extraArgs = {}) {
        auto instance =
            std::make_unique<ShortdProcess>(database_, folder_.Path(logName), extraArgs);
        EXPECT_TRUE(instance->IsRunning()) << ReadWholeFile(folder_.Path(logName));
        return instance;
    }

    // Creates from `clients` threads against `baseUrl` until `stop` is set or each has
    // made `perClient`; returns the links acknowledged with 200 and counts the rest.
    // `created` counts the acknowledged ones as they come.
    std::vector<Acknowledged> CreateUnderLoad(const std::string& baseUrl, int clients,
                                              int perClient, const std::atomic<bool>& stop,
                                              std::map<long, int>& statuses,
                                              std::atomic<int>& created) {
        std::mutex mutex;
        std::vector<Acknowledged> acknowledged;
        std::vector<std::thread> threads;
        for (int client = 0; client < clients; ++client) {
            threads.emplace_back([&, client] {
                for (int i = 0; i < perClient && !stop; ++i) {
                    const std::string path =
                        "load" + std::to_string(client) + "-" + std::to_string(i);
                    const HttpResult reply =
                        PostCreate(baseUrl, "url=https%3A%2F%2Fexample.com%2F" + path);
                    std::lock_guard lock(mutex);
                    ++statuses[reply.status];
                    if (reply.status == 200) {
                        ++created;
                        acknowledged.push_back(
                            {reply.JsonText("alias"), "https://example.com/" + path});
                    }
                }
            });
        }
        for (auto& thread : threads) thread.join();
        return acknowledged;
    }

    static void ExpectAllRedirect(const std::string& baseUrl,
                                  const std::vector<Acknowledged>& links) {
        int missing = 0;
        for (const Acknowledged& link : links) {
            const HttpResult visit = SendRequest(HttpMethod::Head, baseUrl + "/" + link.alias);
            if (visit.status != 302 || visit.Header("location") != link.longUrl) ++missing;
        }
        EXPECT_EQ(missing, 0) << "of " << links.size() << " acknowledged links";
    }

    PostgresServer& server_ = SharedPostgres();
    TempFolder folder_;
    std::string database_;
};

TEST_F(ShortdPostgresTest, WhatOneInstanceMakesTheOtherServesAtOnce) {
    auto first = StartInstance("log1");
    auto second = StartInstance("log2");
    ASSERT_TRUE(first->IsRunning() && second->IsRunning());
    EXPECT_EQ(SendRequest(HttpMethod::Get, second->BaseUrl() + "/healthz").status, 200);

    ASSERT_EQ(
        PostCreate(first->BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fshared&alias=shared").status,
        200);
    for (int i = 0; i < 2; ++i) {
        const HttpResult visit = SendRequest(HttpMethod::Get, second->BaseUrl() + "/shared");
        EXPECT_EQ(visit.status, 302);
        EXPECT_EQ(visit.Header("location"), "https://example.com/shared");
    }
    // A path with a NUL is no alias, whatever comes before it.
    EXPECT_EQ(SendRequest(HttpMethod::Get, second->BaseUrl() + "/shared%00anything").status, 404);
    // A generated alias made through one instance is reused through the other.
    const HttpResult generated =
        PostCreate(first->BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fgenerated");
    ASSERT_EQ(generated.status, 200);
    const HttpResult again =
        PostCreate(second->BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fgenerated");
    EXPECT_EQ(again.JsonText("alias"), generated.JsonText("alias"));
    EXPECT_EQ(again.JsonText("message"), "短网址已存在");

    // Visits counted by the second instance reach the database when it stops.
    EXPECT_EQ(second->Stop(), 0);
    EXPECT_EQ(PostgresServer::Query(database_, "SELECT visits FROM links WHERE alias = 'shared'"),
              "2");

    // export and import take the same address: the links move to a SQLite file whole.
    const auto exported = folder_.Path("links.jsonl");
    ASSERT_EQ(RunShortd({"export", "--db", database_}, {}, exported), 0);
    const std::string lines = ReadWholeFile(exported);
    EXPECT_NE(lines.find("\"alias\":\"shared\""), std::string::npos) << lines;
    const std::string copy = folder_.Path("copy.db").string();
    ASSERT_EQ(RunShortd({"import", "--db", copy}, exported), 0);
    ASSERT_EQ(RunShortd({"export", "--db", copy}, {}, folder_.Path("again.jsonl")), 0);
    EXPECT_EQ(ReadWholeFile(folder_.Path("again.jsonl")), lines);
}

TEST_F(ShortdPostgresTest, ClientsRacingForOneAliasAcrossInstancesGiveOneWinner) {
    auto first = StartInstance("log1");
    auto second = StartInstance("log2");
    ASSERT_TRUE(first->IsRunning() && second->IsRunning());
    constexpr int kClients = 24;
    std::atomic<int> created{0}, taken{0}, other{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            const std::string& base = (i % 2 == 0 ? first : second)->BaseUrl();
            const HttpResult reply = PostCreate(
                base, "url=https%3A%2F%2Fexample.com%2F" + std::to_string(i) + "&alias=contested");
            if (reply.status == 200) {
                ++created;
            } else if (reply.status == 409) {
                ++taken;
            } else {
                ++other;
            }
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(taken.load(), kClients - 1);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(PostgresServer::Query(database_, "SELECT count(*) FROM links"), "1");
}

TEST_F(ShortdPostgresTest, KillingAnInstanceLosesNoAcknowledgedLink) {
    auto victim = StartInstance("log1");
    auto survivor = StartInstance("log2");
    ASSERT_TRUE(victim->IsRunning() && survivor->IsRunning());
    std::atomic<bool> stop{false};
    std::atomic<int> created{0};
    std::map<long, int> statuses;
    std::thread killer([&] {
        // Killed in the middle of the load, with creates acknowledged and more on the way.
        WaitUntil(20s, [&] { return created.load() >= 100; });
        victim->Kill();
    });
    const auto acknowledged = CreateUnderLoad(victim->BaseUrl(), 4, 400, stop, statuses, created);
    killer.join();
    EXPECT_GT(acknowledged.size(), 0u);
    ExpectAllRedirect(survivor->BaseUrl(), acknowledged);
}

TEST_F(ShortdPostgresTest, RecoversWhenTheDatabaseRestartsUnderLoad) {
    auto instance = StartInstance("log");
    ASSERT_TRUE(instance->IsRunning());
    const std::string base = instance->BaseUrl();
    ASSERT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fbefore&alias=before").status, 200);

    std::atomic<bool> stop{false};
    std::atomic<int> created{0};
    std::map<long, int> statuses;
    std::vector<Acknowledged> acknowledged;
    // Bounded by `stop`: while the database is down the creates fail at once.
    std::thread load(
        [&] { acknowledged = CreateUnderLoad(base, 3, 1000000, stop, statuses, created); });
    const bool loaded = WaitUntil(20s, [&] { return created.load() >= 50; });
    if (!loaded) {
        stop = true;
        load.join();
        FAIL() << "no creates went through before the restart";
    }
    ASSERT_TRUE(server_.Stop("immediate"));  // as if it crashed

    // Down: each kind of request answers 503 with its message instead of hanging.
    const HttpResult create =
        PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fduring&alias=during");
    EXPECT_EQ(create.status, 503);
    EXPECT_EQ(create.JsonText("message"), "服务暂时无法保存，请稍后再试");
    EXPECT_EQ(SendRequest(HttpMethod::Get, base + "/before").status, 503);
    EXPECT_EQ(SendRequest(HttpMethod::Get, base + "/healthz").status, 503);

    ASSERT_TRUE(server_.Start());
    EXPECT_TRUE(WaitUntil(
        10s, [&] { return SendRequest(HttpMethod::Get, base + "/healthz").status == 200; }));
    // The load goes on through the same instance once the database is back.
    const int beforeReturn = created.load();
    EXPECT_TRUE(WaitUntil(20s, [&] { return created.load() >= beforeReturn + 50; }));
    stop = true;
    load.join();

    // Every answer was a link or a refusal to retry; all acknowledged links are there.
    for (const auto& [status, count] : statuses) {
        EXPECT_TRUE(status == 200 || status == 503) << count << " answers with " << status;
    }
    EXPECT_GT(statuses[503], 0);
    ExpectAllRedirect(base, acknowledged);
    EXPECT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fafter&alias=after").status, 200);
}

TEST_F(ShortdPostgresTest, AHungServerGetsAnswersInSecondsAndStopKeepsItsGrace) {
    auto instance = StartInstance("log");
    ASSERT_TRUE(instance->IsRunning());
    const std::string base = instance->BaseUrl();
    ASSERT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fbefore&alias=before").status, 200);

    PausedServer paused(server_);
    ASSERT_TRUE(paused.IsPaused());
    // Every kind of request at once, on connections the pool holds and on new ones.
    const std::vector<std::pair<std::string, std::function<HttpResult()>>> requests = {
        {"custom create",
         [&] { return PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fc&alias=during"); }},
        {"generated create", [&] { return PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fg"); }},
        {"redirect", [&] { return SendRequest(HttpMethod::Get, base + "/before"); }},
        {"missing alias", [&] { return SendRequest(HttpMethod::Get, base + "/nothing"); }},
    };
    std::vector<TimedResult> answers(requests.size());
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        senders.emplace_back([&, i] { answers[i] = Timed(requests[i].second); });
    }
    for (auto& sender : senders) sender.join();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].first);
        EXPECT_EQ(answers[i].result.status, 503);
        EXPECT_FALSE(answers[i].result.Header("retry-after").empty());
        EXPECT_LT(answers[i].took, kFewSeconds);
    }
    const TimedResult health =
        Timed([&] { return SendRequest(HttpMethod::Get, base + "/healthz"); });
    EXPECT_EQ(health.result.status, 503);
    EXPECT_LT(health.took, kFewSeconds);

    // A stop with a create under way still ends within the service's 10 s of grace.
    std::thread late([&] { PostCreate(base, "url=https%3A%2F%2Fexample.com%2Flate&alias=late"); });
    const auto stopping = Clock::now();
    EXPECT_EQ(instance->Stop(), 0);
    EXPECT_LT(Clock::now() - stopping, 10s);
    late.join();
}

TEST_F(ShortdPostgresTest, ALockedLinksTableShowsInHealthAndRequestsAnswerInTime) {
    auto instance = StartInstance("log");
    ASSERT_TRUE(instance->IsRunning());
    const std::string base = instance->BaseUrl();
    ASSERT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fbefore&alias=before").status, 200);
    const auto healthIs = [&](long status) {
        return WaitUntil(
            10s, [&] { return SendRequest(HttpMethod::Get, base + "/healthz").status == status; });
    };

    PostgresSession locker(database_);
    ASSERT_TRUE(locker.Run("BEGIN"));
    ASSERT_TRUE(locker.Run("LOCK TABLE links IN ACCESS EXCLUSIVE MODE"));
    // With nothing else asked, the health check's own probe meets the lock.
    EXPECT_TRUE(healthIs(503));
    // More requests than the pool has connections, and the health check beside them.
    std::vector<TimedResult> answers(24);
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        senders.emplace_back([&, i] {
            answers[i] = Timed([&] {
                return i % 2 == 0 ? SendRequest(HttpMethod::Get, base + "/gone" + std::to_string(i))
                                  : PostCreate(base, "url=https%3A%2F%2Fexample.com%2F" +
                                                         std::to_string(i) + "&alias=locked" +
                                                         std::to_string(i));
            });
        });
    }
    const TimedResult health =
        Timed([&] { return SendRequest(HttpMethod::Get, base + "/healthz"); });
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(health.result.status, 503);
    EXPECT_LT(health.took, 2s);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i % 2 == 0 ? "redirect " : "create " + std::to_string(i));
        EXPECT_EQ(answers[i].result.status, 503);
        EXPECT_LT(answers[i].took, kFewSeconds);
    }

    ASSERT_TRUE(locker.Run("ROLLBACK"));
    EXPECT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fafter&alias=after").status, 200);
    EXPECT_TRUE(healthIs(200));
}

TEST_F(ShortdPostgresTest, ARowStuckBehindAnotherSessionFailsAloneInItsGroup) {
    auto instance = StartInstance("log");
    ASSERT_TRUE(instance->IsRunning());
    const std::string base = instance->BaseUrl();
    PostgresSession holder(database_);
    ASSERT_TRUE(holder.Run("BEGIN"));
    ASSERT_TRUE(
        holder.Run("INSERT INTO links (alias, long_url, generated, created_at)"
                   " VALUES ('stuck', 'https://example.com/held', false, 0)"));

    // The first create of the alias holds the writer on the lock; what comes meanwhile
    // makes up the next group, the alias once more among others.
    long first = 0;
    std::thread holdsTheWriter([&] {
        first = PostCreate(base, "url=https%3A%2F%2Fexample.com%2Ffirst&alias=stuck").status;
    });
    const bool waiting = WaitUntil(10s, [&] {
        return PostgresServer::Query(database_,
                                     "SELECT count(*) FROM pg_stat_activity WHERE datname ="
                                     " current_database() AND wait_event_type = 'Lock'") == "1";
    });
    constexpr int kOthers = 20;
    std::vector<TimedResult> answers(kOthers + 1);
    std::vector<std::thread> senders;
    for (int i = 0; i <= kOthers; ++i) {
        senders.emplace_back([&, i] {
            const std::string alias = i == kOthers ? "stuck" : "free" + std::to_string(i);
            answers[i] = Timed([&] {
                return PostCreate(base, "url=https%3A%2F%2Fexample.com%2F" + std::to_string(i) +
                                            "&alias=" + alias);
            });
        });
    }
    for (auto& sender : senders) sender.join();
    holdsTheWriter.join();
    EXPECT_TRUE(waiting);
    EXPECT_EQ(first, 503);
    for (int i = 0; i < kOthers; ++i) {
        SCOPED_TRACE("free" + std::to_string(i));
        EXPECT_EQ(answers[i].result.status, 200);
        EXPECT_LT(answers[i].took, kFewSeconds);
    }
    EXPECT_EQ(answers[kOthers].result.status, 503);
    ASSERT_TRUE(holder.Run("ROLLBACK"));
    EXPECT_EQ(PostgresServer::Query(database_, "SELECT count(*) FROM links"),
              std::to_string(kOthers));
}

TEST_F(ShortdPostgresTest, TwoInstancesMakingTheSameAddressesInOppositeOrdersAllSucceed) {
    auto first = StartInstance("log1");
    auto second = StartInstance("log2");
    ASSERT_TRUE(first->IsRunning() && second->IsRunning());
    constexpr int kAddresses = 40;
    std::vector<HttpResult> answers(2 * kAddresses);
    std::vector<std::thread> senders;
    for (int i = 0; i < 2 * kAddresses; ++i) {
        senders.emplace_back([&, i] {
            const bool onFirst = i < kAddresses;
            const int address = onFirst ? i : 2 * kAddresses - 1 - i;
            answers[i] =
                PostCreate((onFirst ? first : second)->BaseUrl(),
                           "url=https%3A%2F%2Fexample.com%2Fsame" + std::to_string(address));
        });
    }
    for (auto& sender : senders) sender.join();
    for (int i = 0; i < kAddresses; ++i) {
        SCOPED_TRACE("address " + std::to_string(i));
        const HttpResult& mine = answers[i];
        const HttpResult& theirs = answers[2 * kAddresses - 1 - i];
        EXPECT_EQ(mine.status, 200);
        EXPECT_EQ(theirs.status, 200);
        EXPECT_EQ(mine.JsonText("alias"), theirs.JsonText("alias"));
    }
    EXPECT_EQ(PostgresServer::Query(database_, "SELECT count(*) FROM links"),
              std::to_string(kAddresses));
}

TEST_F(ShortdPostgresTest, AVisitFlushStuckOnASilentSessionDoesNotHoldBackTheNextBeat) {
    // One request thread, so that the link a redirect read stays in the one cache.
    auto instance = StartInstance("log", {"--threads", "1"});
    ASSERT_TRUE(instance->IsRunning());
    const std::string base = instance->BaseUrl();
    ASSERT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fwarm&alias=warm").status, 200);
    ASSERT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fhot&alias=hot").status, 200);
    const auto visitsOf = [&](const std::string& alias) {
        return PostgresServer::Query(database_,
                                     "SELECT visits FROM links WHERE alias = '" + alias + "'");
    };
    // A flush written: nothing is left to write, and the pool's connections are idle.
    ASSERT_EQ(SendRequest(HttpMethod::Get, base + "/warm").status, 302);
    ASSERT_TRUE(WaitUntil(kFewSeconds, [&] { return visitsOf("warm") == "1"; }));
    // A HEAD counts no visit; its read keeps the link in the thread's cache for 2 s, so
    // the visits below need no connection.
    ASSERT_EQ(SendRequest(HttpMethod::Head, base + "/hot").status, 302);

    // The instance's idle connections stop answering (the health probe's aside), as a
    // session stuck on the server or a connection whose far end went silent would: the
    // next flush takes one of them and stalls, while the server answers new sessions.
    std::vector<pid_t> pooled;
    std::istringstream pids(PostgresServer::Query(
        database_,
        "SELECT string_agg(pid::text, ' ') FROM pg_stat_activity WHERE datname ="
        " current_database() AND application_name = 'brenvik-shortd' AND state = 'idle'"
        " AND query <> 'SELECT 1 FROM links LIMIT 1'"));
    for (pid_t pid = 0; pids >> pid;) pooled.push_back(pid);
    FrozenSessions frozen(pooled);
    ASSERT_GT(frozen.Count(), 0u);

    constexpr int kVisits = 20;
    for (int i = 0; i < kVisits; ++i) {
        ASSERT_EQ(SendRequest(HttpMethod::Get, base + "/hot").status, 302) << "visit " << i;
    }
    // The stalled flush is given up when the next is due, and that one, on a new
    // connection, writes the counts: within the 2 s promised, with as much again for
    // a loaded machine. A flush that waited for the stalled one would wait as long as
    // the session stays silent.
    const auto counted = Clock::now();
    const bool written = WaitUntil(4s, [&] { return visitsOf("hot") == std::to_string(kVisits); });
    EXPECT_TRUE(written)
        << "visits in the database after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - counted).count()
        << " ms: " << visitsOf("hot") << " of " << kVisits << ", with " << frozen.Count()
        << " silent sessions";
}

}  // namespace
}  // namespace brenvik::testing
