// The SQLite store when the database refuses a write: what it reports is what it kept.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "service/store/sqlite/sqlite_link_store.h"
#include "sqlite_damage.h"

namespace brenvik {
namespace {

// The lines a store writes to its event log, kept for the test to read.
class KeptEventLog final : public EventLog {
public:
    void Line(std::string_view line) override {
        std::lock_guard lock(mutex_);
        text_.append(line).append("\n");
    }
    std::string Text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

class SqliteStoreFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brenvik-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string DatabasePath() const { return (folder_ / "links.db").string(); }

    std::unique_ptr<SqliteLinkStore> Open() {
        std::string error;
        auto store = SqliteLinkStore::Open(DatabasePath(), events_, error);
        EXPECT_TRUE(store) << error;
        return store;
    }

    // Runs SQL over a connection of the test's own, beside the store's.
    void Execute(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    KeptEventLog events_;
    std::filesystem::path folder_;
};

Link MakeLink(const std::string& alias) {
    return Link{alias, "https://example.com/" + alias, false, 1700000000, 0, LinkState::Active, ""};
}

// RAISE(ROLLBACK) ends the whole transaction, as a full disk or an I/O error may:
// creates queued behind such a row must neither be committed one by one nor be
// reported as failed when they were kept.
TEST_F(SqliteStoreFailureTest, AGroupStopsAtAnErrorThatEndsTheTransaction) {
    auto store = Open();
    ASSERT_TRUE(store);
    Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON links WHEN NEW.alias LIKE 'bad%'"
        " BEGIN SELECT RAISE(ROLLBACK, 'refused'); END");

    constexpr int kThreads = 8;
    constexpr int kPerThread = 30;
    std::vector<std::vector<InsertOutcome>> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string prefix = i % 3 == 0 ? "bad" : "good";
                outcomes[t].push_back(
                    store->Insert(MakeLink(prefix + std::to_string(t) + "_" + std::to_string(i))));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    int inserted = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            const std::string alias =
                (i % 3 == 0 ? "bad" : "good") + std::to_string(t) + "_" + std::to_string(i);
            SCOPED_TRACE(alias);
            const LookupResult found = store->FindByAlias(alias);
            ASSERT_NE(found.status, LookupStatus::Failed);
            EXPECT_EQ(outcomes[t][i] == InsertOutcome::Inserted,
                      found.status == LookupStatus::Found);
            if (i % 3 == 0) {
                EXPECT_EQ(outcomes[t][i], InsertOutcome::Failed);
            }
            if (outcomes[t][i] == InsertOutcome::Inserted) ++inserted;
        }
    }
    // A create alone in its group still goes through.
    EXPECT_EQ(store->Insert(MakeLink("alone")), InsertOutcome::Inserted);
    EXPECT_EQ(store->FindByAlias("alone").status, LookupStatus::Found);
    EXPECT_GT(inserted, 0);
}

TEST_F(SqliteStoreFailureTest, VisitCountsOfAFailedWriteAreKept) {
    {
        auto store = Open();
        ASSERT_TRUE(store);
        ASSERT_EQ(store->Insert(MakeLink("v")), InsertOutcome::Inserted);
        Execute(
            "CREATE TABLE broken (x);"
            "INSERT INTO broken VALUES (1);"
            "CREATE TRIGGER refuse BEFORE INSERT ON visit_log WHEN EXISTS (SELECT 1 FROM broken)"
            " BEGIN SELECT RAISE(ROLLBACK, 'refused'); END");
        const Link visited = store->FindByAlias("v").link;
        {
            for (int i = 0; i < 5; ++i) store->CountVisit(visited);
            // The writer has tried once it says the counts could not be written.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (events_.Text().find("visit count") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_NE(events_.Text().find("visit count"), std::string::npos) << events_.Text();
        }
        EXPECT_EQ(store->FindByAlias("v").link.visits, 0);
        Execute("DELETE FROM broken");
        for (int i = 0; i < 2; ++i) store->CountVisit(visited);
    }
    auto reopened = Open();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->FindByAlias("v").link.visits, 7);
}

// A database whose file, or only its WAL, loses its name under the store: no write
// is acknowledged from then on, the store reports itself unhealthy, and what was
// acknowledged before is still there when the database is opened again.
TEST_F(SqliteStoreFailureTest, AFileRemovedUnderTheStoreIsNeverWrittenAgain) {
    for (const std::string removed : {"links.db", "links.db-wal"}) {
        SCOPED_TRACE(removed);
        {
            auto store = Open();
            ASSERT_TRUE(store);
            ASSERT_EQ(store->Insert(MakeLink("before")), InsertOutcome::Inserted);
            EXPECT_TRUE(store->IsHealthy());
            ASSERT_TRUE(std::filesystem::remove(folder_ / removed));
            EXPECT_EQ(store->Insert(MakeLink("after")), InsertOutcome::Failed);
            EXPECT_EQ(store->Insert(MakeLink("later")), InsertOutcome::Failed);
            EXPECT_FALSE(store->IsHealthy());
            EXPECT_EQ(store->SetState("before", LinkState::Disabled, ""), ChangeOutcome::Failed);
        }
        if (removed == "links.db") {
            // Nothing at the path any more: a reader never made an empty file there.
            EXPECT_FALSE(std::filesystem::exists(DatabasePath()));
            continue;
        }
        auto reopened = Open();
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->FindByAlias("before").status, LookupStatus::Found);
        EXPECT_EQ(reopened->FindByAlias("later").status, LookupStatus::NotFound);
        EXPECT_TRUE(reopened->IsHealthy());
        reopened.reset();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
    }
}

// Damage found by a statement makes the store fail, not answer "not found": a link
// the damaged page hides must not look free to take.
TEST_F(SqliteStoreFailureTest, DamageFoundByAStatementFailsTheStore) {
    {
        auto store = Open();
        ASSERT_TRUE(store);
        std::vector<Link> links;
        for (int i = 0; i < 300; ++i) {
            Link link = MakeLink("a" + std::to_string(i));
            link.longUrl += "/" + std::string(200, 'x');
            links.push_back(link);
        }
        ASSERT_TRUE(store->InsertAll(links).committed);
    }  // closing copies everything into the file
    ASSERT_TRUE(testing::DamageFirstLeaf(DatabasePath(), "links", testing::Damage::PageType));
    std::string error;
    EXPECT_EQ(SqliteLinkStore::Open(DatabasePath(), events_, error, {.checkAtOpen = true}),
              nullptr);
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;

    auto store = SqliteLinkStore::Open(DatabasePath(), events_, error);  // the check skipped
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->FindByAlias("a0").status, LookupStatus::Failed);
    EXPECT_FALSE(store->IsHealthy());
    EXPECT_EQ(store->FindByAlias("missing").status, LookupStatus::Failed);
    EXPECT_EQ(store->Insert(MakeLink("a0")), InsertOutcome::Failed);
    EXPECT_FALSE(store->ForEachLink([](const Link&) { return true; }));
    EXPECT_FALSE(store->Stats(0).ok);
}

}  // namespace
}  // namespace brenvik
