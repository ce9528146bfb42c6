// Several brenvik-shortd instances on one PostgreSQL database: what one makes the
// others serve at once, clashes across instances, a killed instance, and the
// database going away and coming back under load.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "postgres_server.h"
#include "shortd_process.h"

namespace brenvik::testing {
namespace {

using namespace std::chrono_literals;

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

    std::unique_ptr<ShortdProcess> StartInstance(const std::string& logName) {
        auto instance = std::make_unique<ShortdProcess>(database_, folder_.Path(logName));
        EXPECT_TRUE(instance->IsRunning()) << ReadWholeFile(folder_.Path(logName));
        return instance;
    }

    // Creates from `clients` threads against `baseUrl` until `stop` is set or each has
    // made `perClient`; returns the links acknowledged with 200 and counts the rest.
    std::vector<Acknowledged> CreateUnderLoad(const std::string& baseUrl, int clients,
                                              int perClient, const std::atomic<bool>& stop,
                                              std::map<long, int>& statuses) {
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
    std::map<long, int> statuses;
    std::thread killer([&] {
        std::this_thread::sleep_for(1s);
        victim->Kill();
    });
    const auto acknowledged = CreateUnderLoad(victim->BaseUrl(), 4, 400, stop, statuses);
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
    std::map<long, int> statuses;
    std::vector<Acknowledged> acknowledged;
    std::thread load([&] { acknowledged = CreateUnderLoad(base, 3, 2000, stop, statuses); });
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(server_.Stop("immediate"));  // as if it crashed

    // Down: each kind of request answers 503 with its message instead of hanging.
    const HttpResult create =
        PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fduring&alias=during");
    EXPECT_EQ(create.status, 503);
    EXPECT_EQ(create.JsonText("message"), "服务暂时无法保存，请稍后再试");
    EXPECT_EQ(SendRequest(HttpMethod::Get, base + "/before").status, 503);
    EXPECT_EQ(SendRequest(HttpMethod::Get, base + "/healthz").status, 503);

    ASSERT_TRUE(server_.Start());
    long health = 0;
    for (int i = 0; i < 100 && health != 200; ++i) {
        std::this_thread::sleep_for(100ms);
        health = SendRequest(HttpMethod::Get, base + "/healthz").status;
    }
    EXPECT_EQ(health, 200);
    std::this_thread::sleep_for(500ms);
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

}  // namespace
}  // namespace brenvik::testing
