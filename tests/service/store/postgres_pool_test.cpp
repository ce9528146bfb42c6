// The PostgreSQL store's connections: as many as it is allowed and no more, and
// those a burst opened closed again once idle.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "postgres_server.h"
#include "service/store/postgres/postgres_link_store.h"

namespace brenvik::testing {
namespace {

using namespace std::chrono_literals;

TEST(PostgresPool, OpensNoMoreThanItsSizeAndClosesIdleConnections) {
    PostgresServer& server = SharedPostgres();
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    const std::string database = server.CreateDatabase();
    ASSERT_FALSE(database.empty());
    PostgresLimits limits;
    limits.connections = 3;
    limits.idleClose = 200ms;
    StreamEventLog events(stderr);
    std::string error;
    auto store = PostgresLinkStore::Open(database, limits, events, error);
    ASSERT_NE(store, nullptr) << error;
    const auto open = [&] {
        return std::stoi("0" + PostgresServer::Query(
                                   database,
                                   "SELECT count(*) FROM pg_stat_activity WHERE datname ="
                                   " current_database() AND application_name = 'brenvik-shortd'"));
    };
    const auto waitFor = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        return done();
    };

    // A burst of look-ups that all wait on a lock: each holds a connection meanwhile.
    PostgresSession locker(database);
    ASSERT_TRUE(locker.Run("BEGIN"));
    ASSERT_TRUE(locker.Run("LOCK TABLE links IN ACCESS EXCLUSIVE MODE"));
    std::vector<std::thread> burst;
    for (int i = 0; i < 8; ++i) burst.emplace_back([&] { store->FindByAlias("any"); });
    const auto waiting = [&] {
        return PostgresServer::Query(database,
                                     "SELECT count(*) FROM pg_stat_activity WHERE datname ="
                                     " current_database() AND wait_event_type = 'Lock'");
    };
    EXPECT_TRUE(waitFor([&] { return waiting() == "3"; }));
    // The pool's three and the health probe's one, however many look-ups wait.
    EXPECT_LE(open(), 4);
    ASSERT_TRUE(locker.Run("ROLLBACK"));
    for (auto& thread : burst) thread.join();

    // Once idle they close, all but the last one used (and the probe's).
    EXPECT_TRUE(waitFor([&] { return open() <= 2; })) << open() << " open";
    EXPECT_EQ(store->FindByAlias("any").status, LookupStatus::NotFound);
}

}  // namespace
}  // namespace brenvik::testing
