// What every store guarantees, checked against each backend: SQLite in a temporary
// file and PostgreSQL on a throw-away server.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "postgres_server.h"
#include "service/store/link_store_factory.h"
#include "service/store/postgres/postgres_link_store.h"
#include "service/store/sqlite/sqlite_link_store.h"
#include "shortd_process.h"
#include "sqlite_value.h"

namespace brenvik::testing {
namespace {

Link MakeLink(std::string alias, std::string longUrl, bool generated = false) {
    Link link;
    link.alias = std::move(alias);
    link.longUrl = std::move(longUrl);
    link.generated = generated;
    link.createdAt = 1700000000;
    return link;
}

class LinkStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgres") {
            PostgresServer& server = SharedPostgres();
            ASSERT_TRUE(server.IsRunning()) << server.Error();
            database_ = server.CreateDatabase();
            ASSERT_FALSE(database_.empty());
        } else {
            database_ = folder_.Path("links.db").string();
        }
        store_ = Open();
        ASSERT_NE(store_, nullptr);
    }

    std::unique_ptr<LinkStore> Open() {
        std::string error;
        auto store = OpenLinkStore(database_, events_, error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }

    // The first value of a statement run beside the store.
    std::string Query(const std::string& sql) {
        if (GetParam() == "postgres") return PostgresServer::Query(database_, sql);
        return SqliteValue(database_, sql);
    }

    StreamEventLog events_{stderr};
    TempFolder folder_;
    std::string database_;
    std::unique_ptr<LinkStore> store_;
};

TEST_P(LinkStoreTest, LinksComeBackAsStored) {
    const std::vector<Link> links = {
        MakeLink("abc123", "https://example.com/generated", true),
        MakeLink("Abc123", "https://example.com/case"),  // aliases compare byte for byte
        MakeLink("中文", "https://例子.cn/路径?q=\"quoted\"\\back"),
        MakeLink("long", "https://example.com/" + std::string(8000, 'x'), true),
        MakeLink("NULL", "https://example.com/{a,b}\\\"c\",NULL"),  // array-literal syntax
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.alias);
        ASSERT_EQ(store_->Insert(link), InsertOutcome::Inserted);
    }
    for (const Link& link : links) {
        SCOPED_TRACE(link.alias);
        const LookupResult found = store_->FindByAlias(link.alias);
        ASSERT_EQ(found.status, LookupStatus::Found);
        EXPECT_EQ(found.link, link);
        const LookupResult generated = store_->FindGeneratedFor(link.longUrl);
        EXPECT_EQ(generated.status, link.generated ? LookupStatus::Found : LookupStatus::NotFound);
        if (link.generated) {
            EXPECT_EQ(generated.link.alias, link.alias);
        }
    }
    EXPECT_EQ(store_->FindByAlias("missing").status, LookupStatus::NotFound);
    EXPECT_EQ(store_->FindByAlias("ABC123").status, LookupStatus::NotFound);
    EXPECT_TRUE(store_->IsHealthy());
}

TEST_P(LinkStoreTest, UniqueIndexesDecideClashes) {
    ASSERT_EQ(store_->Insert(MakeLink("taken", "https://example.com/a")), InsertOutcome::Inserted);
    ASSERT_EQ(store_->Insert(MakeLink("gen1", "https://example.com/g", true)),
              InsertOutcome::Inserted);
    const struct {
        const char* name;
        Link link;
        InsertOutcome expected;
    } cases[] = {
        {"same alias, other address", MakeLink("taken", "https://example.com/b"),
         InsertOutcome::Clash},
        {"same alias, same address", MakeLink("taken", "https://example.com/a"),
         InsertOutcome::Clash},
        {"second generated alias for an address", MakeLink("gen2", "https://example.com/g", true),
         InsertOutcome::Clash},
        {"custom alias for a generated address", MakeLink("custom", "https://example.com/g"),
         InsertOutcome::Inserted},
        {"generated alias for a custom address", MakeLink("gen3", "https://example.com/a", true),
         InsertOutcome::Inserted},
    };
    for (const auto& [name, link, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(store_->Insert(link), expected);
    }
    EXPECT_EQ(store_->FindByAlias("taken").link.longUrl, "https://example.com/a");
    EXPECT_EQ(store_->FindGeneratedFor("https://example.com/g").link.alias, "gen1");
}

// Keys no stored link can have (aliases and addresses are UTF-8 without NUL) find
// nothing, whatever a stored key they begin with.
TEST_P(LinkStoreTest, KeysThatCannotBeStoredFindNothing) {
    ASSERT_EQ(store_->Insert(MakeLink("taken", "https://example.com/g", true)),
              InsertOutcome::Inserted);
    const std::string tails[] = {std::string("\0anything", 9), std::string("\0", 1), "\xff",
                                 "\xc3"};
    for (const std::string& tail : tails) {
        const std::string key = "taken" + tail;
        SCOPED_TRACE(::testing::PrintToString(key));
        EXPECT_EQ(store_->FindByAlias(key).status, LookupStatus::NotFound);
        EXPECT_EQ(store_->FindByAliasWithoutVisits(key).status, LookupStatus::NotFound);
        EXPECT_EQ(store_->SetState(key, LinkState::Disabled, "why"), ChangeOutcome::NotFound);
        EXPECT_EQ(store_->Release(key), ChangeOutcome::NotFound);
        EXPECT_EQ(store_->FindGeneratedFor("https://example.com/g" + tail).status,
                  LookupStatus::NotFound);
    }
    EXPECT_EQ(store_->FindByAlias("taken").link.state, LinkState::Active);
}

TEST_P(LinkStoreTest, RacingInsertsOfOneAliasHaveOneWinner) {
    constexpr int kRacers = 16;
    std::atomic<int> inserted{0}, clashed{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
        racers.emplace_back([&, i] {
            const InsertOutcome outcome =
                store_->Insert(MakeLink("contested", "https://example.com/" + std::to_string(i)));
            (outcome == InsertOutcome::Inserted ? inserted : clashed)++;
            if (outcome == InsertOutcome::Failed) ADD_FAILURE() << "insert failed";
        });
    }
    for (auto& racer : racers) racer.join();
    EXPECT_EQ(inserted.load(), 1);
    EXPECT_EQ(clashed.load(), kRacers - 1);

    // The very same link from every thread: still one row, one Inserted.
    inserted = 0;
    clashed = 0;
    racers.clear();
    for (int i = 0; i < kRacers; ++i) {
        racers.emplace_back([&] {
            const InsertOutcome outcome =
                store_->Insert(MakeLink("twin", "https://example.com/twin", true));
            (outcome == InsertOutcome::Inserted ? inserted : clashed)++;
        });
    }
    for (auto& racer : racers) racer.join();
    EXPECT_EQ(inserted.load(), 1);
    EXPECT_EQ(clashed.load(), kRacers - 1);
}

// Creates still queued when the store closes are each answered once, without waiting
// for a thread per create, and every one answered Inserted is there after reopening;
// of those racing for one alias, one wins.
TEST_P(LinkStoreTest, CreatesUnderWayAtCloseAreAnsweredAndInsertedOnesKept) {
    constexpr int kCreates = 200;
    std::mutex mutex;
    std::vector<std::pair<Link, InsertOutcome>> answers;
    for (int i = 0; i < kCreates; ++i) {
        // Every tenth races for one alias; the others have their own.
        const std::string alias = i % 10 == 0 ? "raced" : "own" + std::to_string(i);
        const Link link = MakeLink(alias, "https://example.com/" + std::to_string(i));
        store_->InsertThen(link, [&, link](InsertOutcome outcome) {
            std::lock_guard lock(mutex);
            answers.emplace_back(link, outcome);
        });
    }
    store_.reset();
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCreates));

    store_ = Open();
    ASSERT_NE(store_, nullptr);
    int racedWinners = 0;
    for (const auto& [link, outcome] : answers) {
        const bool raced = link.alias == "raced";
        EXPECT_EQ(outcome, raced && outcome == InsertOutcome::Clash ? InsertOutcome::Clash
                                                                    : InsertOutcome::Inserted)
            << link.alias;
        if (outcome != InsertOutcome::Inserted) continue;
        racedWinners += raced ? 1 : 0;
        const LookupResult found = store_->FindByAlias(link.alias);
        EXPECT_EQ(found.status, LookupStatus::Found) << link.alias;
        EXPECT_EQ(found.link.longUrl, link.longUrl) << link.alias;
    }
    EXPECT_EQ(racedWinners, 1);
}

TEST_P(LinkStoreTest, VisitCountsAreKeptThroughClose) {
    ASSERT_EQ(store_->Insert(MakeLink("counted", "https://example.com/")), InsertOutcome::Inserted);
    const Link counted = store_->FindByAlias("counted").link;
    for (int i = 0; i < 3; ++i) store_->CountVisit(counted);
    Link gone = counted;  // a link deleted meanwhile: nothing to count
    gone.id = counted.id + 1000;
    store_->CountVisit(gone);
    store_.reset();
    store_ = Open();
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(store_->FindByAlias("counted").link.visits, 3);
}

TEST_P(LinkStoreTest, VisitsCountedOnManyThreadsAddUp) {
    ASSERT_EQ(store_->Insert(MakeLink("shared", "https://example.com/")), InsertOutcome::Inserted);
    const Link shared = store_->FindByAlias("shared").link;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, &shared] {
            for (int i = 0; i < 100; ++i) store_->CountVisit(shared);
        });
    }
    for (std::thread& thread : threads) thread.join();
    store_.reset();
    store_ = Open();
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(store_->FindByAlias("shared").link.visits, 800);
}

// A released alias taken again starts from nothing: not from the old link's visits
// already stored, nor from those still on their way to storage when an operator
// (another process, here another store) released it, nor from visits counted later
// still by a request that read the old link. The old link was the newest, whose id
// SQLite would give to the next row.
TEST_P(LinkStoreTest, AReleasedAliasDoesNotInheritVisits) {
    ASSERT_EQ(store_->Insert(MakeLink("reused", "https://example.com/old")),
              InsertOutcome::Inserted);
    const Link old = store_->FindByAlias("reused").link;
    for (int i = 0; i < 4; ++i) store_->CountVisit(old);
    store_.reset();  // closing writes the counts
    store_ = Open();
    ASSERT_NE(store_, nullptr);
    ASSERT_EQ(store_->FindByAlias("reused").link.visits, 4);
    for (int i = 0; i < 3; ++i) store_->CountVisit(old);  // not yet written
    {
        auto operatorStore = Open();
        ASSERT_NE(operatorStore, nullptr);
        ASSERT_EQ(operatorStore->SetState("reused", LinkState::Deleted, ""),
                  ChangeOutcome::Changed);
        ASSERT_EQ(operatorStore->Release("reused"), ChangeOutcome::Changed);
    }
    ASSERT_EQ(store_->Insert(MakeLink("reused", "https://example.com/new")),
              InsertOutcome::Inserted);
    store_->CountVisit(old);
    const Link renewed = store_->FindByAlias("reused").link;
    EXPECT_NE(renewed.id, old.id);
    store_->CountVisit(renewed);
    store_.reset();
    store_ = Open();
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(store_->FindByAlias("reused").link.visits, 1);
    EXPECT_EQ(store_->Stats(0).visits, 1);
}

// Counts stop at kMaxVisits for a link, and totals at the largest int64, however
// large the counts imported or added.
TEST_P(LinkStoreTest, VisitCountsSaturate) {
    Link big = MakeLink("big1", "https://example.com/1");
    big.visits = kMaxVisits;
    Link other = MakeLink("big2", "https://example.com/2");
    other.visits = kMaxVisits - 1;
    ASSERT_TRUE(store_->InsertAll(std::vector<Link>{big, other}).committed);
    // Counts like those of databases that took any count before the bound.
    Query("UPDATE links SET visits = 9223372036854775807");
    const Link stored = store_->FindByAlias("big1").link;
    for (int i = 0; i < 3; ++i) store_->CountVisit(stored);
    store_.reset();
    store_ = Open();
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(store_->FindByAlias("big1").link.visits, kMaxVisits);
    const StoreStats stats = store_->Stats(0);
    ASSERT_TRUE(stats.ok);
    EXPECT_EQ(stats.links, 2);
    EXPECT_EQ(stats.visits, std::numeric_limits<std::int64_t>::max());
    std::vector<std::int64_t> exported;
    EXPECT_TRUE(store_->ForEachLink([&](const Link& link) {
        exported.push_back(link.visits);
        return true;
    }));
    EXPECT_EQ(exported, (std::vector<std::int64_t>{kMaxVisits, kMaxVisits}));
}

// A failed write (a full disk, files made immutable; here a trigger) makes the store
// unhealthy until writes go through again, which the health check itself tries.
TEST_P(LinkStoreTest, HealthFollowsTheWrites) {
    ASSERT_EQ(store_->Insert(MakeLink("fine", "https://example.com/fine")),
              InsertOutcome::Inserted);
    EXPECT_TRUE(store_->IsHealthy());
    if (GetParam() == "postgres") {
        Query(
            "CREATE TABLE broken (x int); INSERT INTO broken VALUES (1);"
            "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
            " IF EXISTS (SELECT 1 FROM broken) THEN RAISE EXCEPTION 'refused'; END IF;"
            " RETURN NEW; END $$;"
            "CREATE TRIGGER refuse BEFORE INSERT ON links FOR EACH ROW EXECUTE FUNCTION refuse();"
            "CREATE TRIGGER refuse_check BEFORE UPDATE ON schema_version FOR EACH ROW"
            " EXECUTE FUNCTION refuse();");
    } else {
        for (const char* sql :
             {"CREATE TABLE broken (x)", "INSERT INTO broken VALUES (1)",
              "CREATE TRIGGER refuse BEFORE INSERT ON links WHEN EXISTS (SELECT 1 FROM broken)"
              " BEGIN SELECT RAISE(ROLLBACK, 'refused'); END",
              "CREATE TRIGGER refuse_check BEFORE UPDATE ON schema_version"
              " WHEN EXISTS (SELECT 1 FROM broken) BEGIN SELECT RAISE(ROLLBACK, 'refused'); END"}) {
            Query(sql);
        }
    }
    EXPECT_EQ(store_->Insert(MakeLink("refused", "https://example.com/refused")),
              InsertOutcome::Failed);
    EXPECT_FALSE(store_->IsHealthy());
    EXPECT_FALSE(store_->IsHealthy());
    Query("DELETE FROM broken");
    // The health check never waits on the database itself: PostgreSQL's probe of its
    // own tries a write within a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!store_->IsHealthy() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(store_->IsHealthy());
    EXPECT_EQ(store_->Insert(MakeLink("again", "https://example.com/again")),
              InsertOutcome::Inserted);
    EXPECT_TRUE(store_->IsHealthy());
}

TEST_P(LinkStoreTest, InsertAllAddsEverythingOrNothing) {
    ASSERT_EQ(store_->Insert(MakeLink("kept", "https://example.com/kept")),
              InsertOutcome::Inserted);
    const std::vector<Link> clashing = {MakeLink("new1", "https://example.com/1"),
                                        MakeLink("kept", "https://example.com/other")};
    BatchOutcome outcome = store_->InsertAll(clashing);
    EXPECT_FALSE(outcome.committed);
    EXPECT_EQ(outcome.clashAt, std::optional<std::size_t>(1));
    EXPECT_EQ(store_->FindByAlias("new1").status, LookupStatus::NotFound);

    const std::vector<Link> fine = {MakeLink("new1", "https://example.com/1"),
                                    MakeLink("kept", "https://example.com/kept")};
    outcome = store_->InsertAll(fine);
    EXPECT_TRUE(outcome.committed);
    EXPECT_EQ(outcome.inserted, 1u);
    EXPECT_EQ(outcome.alreadyPresent, 1u);
    EXPECT_EQ(store_->FindByAlias("new1").status, LookupStatus::Found);
}

TEST_P(LinkStoreTest, ForEachLinkGoesInAliasOrderAndStopsWhenAsked) {
    for (const char* alias : {"b", "B", "a", "中", "c"}) {
        ASSERT_EQ(store_->Insert(MakeLink(alias, std::string("https://example.com/") + alias)),
                  InsertOutcome::Inserted);
    }
    std::vector<std::string> seen;
    EXPECT_TRUE(store_->ForEachLink([&](const Link& link) {
        seen.push_back(link.alias);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "a", "b", "c", "中"}));
    seen.clear();
    EXPECT_TRUE(store_->ForEachLink([&](const Link& link) {
        seen.push_back(link.alias);
        return seen.size() < 2;
    }));
    EXPECT_EQ(seen.size(), 2u);
    // The store still works after a walk cut short.
    EXPECT_EQ(store_->FindByAlias("c").status, LookupStatus::Found);
}

TEST_P(LinkStoreTest, SchemaCarriesItsVersionAndANewerOneIsRefused) {
    EXPECT_EQ(Query("SELECT version FROM schema_version"), GetParam() == "sqlite" ? "4" : "3");
    store_.reset();
    store_ = Open();  // opening again leaves the schema as it is
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(Query("SELECT count(*) FROM schema_version"), "1");
    store_.reset();
    Query("UPDATE schema_version SET version = 99");
    ASSERT_EQ(Query("SELECT version FROM schema_version"), "99");
    std::string error;
    EXPECT_EQ(OpenLinkStore(database_, events_, error), nullptr);
}

// A database written before the schema carried a version is brought up to date with
// its links intact.
TEST(SqliteLinkStoreUpgrade, AnUnversionedDatabaseKeepsItsLinks) {
    StreamEventLog events(stderr);
    TempFolder folder;
    const std::string path = folder.Path("old.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE links (id INTEGER PRIMARY KEY, alias TEXT NOT NULL,"
                           " long_url TEXT NOT NULL, generated INTEGER NOT NULL,"
                           " created_at INTEGER NOT NULL, visits INTEGER NOT NULL DEFAULT 0);"
                           "CREATE UNIQUE INDEX links_alias ON links(alias);"
                           "CREATE UNIQUE INDEX links_generated_url ON links(long_url)"
                           " WHERE generated = 1;"
                           "INSERT INTO links VALUES (1, 'old', 'https://example.com/', 1, 5, 7);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    auto store = OpenLinkStore(path, events, error);
    ASSERT_NE(store, nullptr) << error;
    Link expected = MakeLink("old", "https://example.com/", true);
    expected.createdAt = 5;
    expected.visits = 7;
    EXPECT_EQ(store->FindByAlias("old").link, expected);
    EXPECT_EQ(store->FindGeneratedFor("https://example.com/").link.alias, "old");
    EXPECT_EQ(store->Insert(MakeLink("new", "https://example.com/", true)), InsertOutcome::Clash);
}

// Visits go to a log first and are folded into the links later: every read reports
// the sum, and a fold neither loses nor doubles a count, whenever it happens.
TEST(SqliteVisitLog, CountsReadTheSameBeforeAndAfterAFold) {
    StreamEventLog events(stderr);
    TempFolder folder;
    const std::string path = folder.Path("links.db").string();
    std::string error;
    {
        auto store = SqliteLinkStore::Open(path, events, error);  // folds only a long log
        ASSERT_NE(store, nullptr) << error;
        ASSERT_EQ(store->Insert(MakeLink("a", "https://example.com/a")), InsertOutcome::Inserted);
        ASSERT_EQ(store->Insert(MakeLink("b", "https://example.com/b")), InsertOutcome::Inserted);
        for (int i = 0; i < 3; ++i) store->CountVisit(store->FindByAlias("a").link);
        store->CountVisit(store->FindByAlias("b").link);
    }
    {
        auto store = SqliteLinkStore::Open(path, events, error);
        ASSERT_NE(store, nullptr) << error;
        EXPECT_EQ(SqliteValue(path, "SELECT count(*) FROM visit_log"), "2");
        EXPECT_EQ(store->FindByAlias("a").link.visits, 3);
        EXPECT_EQ(store->Stats(0).visits, 4);
        store->CountVisit(store->FindByAlias("a").link);
    }
    // A store that folds at once moves the log into the links on its next write.
    auto folding = SqliteLinkStore::Open(path, events, error, {.foldVisitsAboveRows = 0});
    ASSERT_NE(folding, nullptr) << error;
    folding->CountVisit(folding->FindByAlias("b").link);
    for (int i = 0; i < 50 && SqliteValue(path, "SELECT count(*) FROM visit_log") != "0"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(SqliteValue(path, "SELECT count(*) FROM visit_log"), "0");
    EXPECT_EQ(SqliteValue(path, "SELECT visits FROM links WHERE alias = 'a'"), "4");
    EXPECT_EQ(SqliteValue(path, "SELECT visits FROM links WHERE alias = 'b'"), "2");
    EXPECT_EQ(folding->FindByAlias("a").link.visits, 4);
    std::vector<std::int64_t> exported;
    folding->ForEachLink([&](const Link& link) {
        exported.push_back(link.visits);
        return true;
    });
    EXPECT_EQ(exported, (std::vector<std::int64_t>{4, 2}));
    EXPECT_EQ(folding->Stats(0).visits, 6);
}

// Checkpoints run beside the writer, and the writer makes one itself when the WAL
// grows past its limit (waiting for one the checkpointer has under way, which would
// refuse it): under creates that never pause the WAL stays bounded however slowly the
// disk syncs, and the links reach the database file while the store is open.
TEST(SqliteCheckpoints, TheWalStaysBoundedUnderSteadyCreates) {
    StreamEventLog events(stderr);
    TempFolder folder;
    const std::string path = folder.Path("links.db").string();
    std::string error;
    auto store =
        SqliteLinkStore::Open(path, events, error, {.checkpointFrames = 8, .walLimitFrames = 64});
    ASSERT_NE(store, nullptr) << error;
    const auto emptySize = std::filesystem::file_size(path);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 150;
    std::atomic<int> inserted{0};
    std::vector<std::thread> creators;
    for (int t = 0; t < kThreads; ++t) {
        creators.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string alias = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (store->Insert(MakeLink(alias, "https://example.com/" + alias)) ==
                    InsertOutcome::Inserted) {
                    ++inserted;
                }
            }
        });
    }
    for (std::thread& creator : creators) creator.join();
    EXPECT_EQ(inserted.load(), kThreads * kPerThread);
    // The WAL file keeps the size it once reached: 64 frames, plus the commit that
    // passed the limit (a group of at most eight links), at 4 KiB and a header each.
    EXPECT_LT(std::filesystem::file_size(path + "-wal"), 200u * 4120u);
    EXPECT_GT(std::filesystem::file_size(path), emptySize);
    EXPECT_EQ(SqliteValue(path, "SELECT count(*) FROM links"),
              std::to_string(kThreads * kPerThread));
}

// Longer than the request path's limit on one statement (5 s).
constexpr auto kLongerThanARequestMay = std::chrono::milliseconds(5500);

// An export reads page by page through a cursor: a reader that stalls longer than a
// request may take, over more links than the connection's buffers hold, still gets
// every link once, in alias order.
TEST(PostgresExport, ASlowReaderGetsEveryLinkPageByPage) {
    PostgresServer& server = SharedPostgres();
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    const std::string database = server.CreateDatabase();
    StreamEventLog events(stderr);
    std::string error;
    auto store = PostgresLinkStore::Open(database, {.exportPageRows = 1000}, events, error);
    ASSERT_NE(store, nullptr) << error;
    constexpr int kLinks = 60000;  // about 15 MB of rows
    bool ok = false;
    PostgresServer::Query(database,
                          "INSERT INTO links (alias, long_url, generated, created_at)"
                          " SELECT 'a' || lpad(i::text, 6, '0'), 'https://example.com/' ||"
                          " repeat('x', 200) || i, false, i FROM generate_series(1, " +
                              std::to_string(kLinks) + ") AS i",
                          &ok);
    ASSERT_TRUE(ok);
    int seen = 0;
    std::string previous;
    bool inOrder = true;
    EXPECT_TRUE(store->ForEachLink([&](const Link& link) {
        if (seen == 1) std::this_thread::sleep_for(kLongerThanARequestMay);
        inOrder = inOrder && previous < link.alias;
        previous = link.alias;
        ++seen;
        return true;
    }));
    EXPECT_EQ(seen, kLinks);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(previous, "a0" + std::to_string(kLinks));
    // A walk stopped on a page boundary and one within a page both stop there.
    for (const int stopAt : {1000, 1500}) {
        seen = 0;
        EXPECT_TRUE(store->ForEachLink([&](const Link&) { return ++seen < stopAt; }));
        EXPECT_EQ(seen, stopAt);
    }
}

// The lines a store writes for the operator, kept.
class KeptLines final : public EventLog {
public:
    void Line(std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    bool Has(const std::string& line) {
        std::lock_guard lock(mutex_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A database of the first schema with links in it is brought up to date while a long
// transaction reads the table, by two instances opening it at once: one upgrades, the
// other waits for it, and neither gives up on a request's time limits.
// Each says so in the log it is given.
TEST(PostgresSchemaUpgrade, OneInstanceUpgradesWhileAnotherWaits) {
    PostgresServer& server = SharedPostgres();
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    const std::string database = server.CreateDatabase();
    bool ok = false;
    PostgresServer::Query(
        database,
        "CREATE TABLE schema_version (version integer NOT NULL);"
        "INSERT INTO schema_version VALUES (1);"
        "CREATE TABLE links (id bigserial PRIMARY KEY, alias text NOT NULL,"
        " long_url text NOT NULL, generated boolean NOT NULL, created_at bigint NOT NULL,"
        " visits bigint NOT NULL DEFAULT 0);"
        "CREATE UNIQUE INDEX links_alias ON links (alias);"
        "ALTER TABLE links ADD CONSTRAINT links_generated_url"
        " EXCLUDE USING hash (long_url WITH =) WHERE (generated);"
        "INSERT INTO links (alias, long_url, generated, created_at, visits)"
        " SELECT 'g' || i, 'https://example.com/' || i, true, i, 7"
        " FROM generate_series(1, 1000) AS i;",
        &ok);
    ASSERT_TRUE(ok);

    PostgresSession reader(database);
    ASSERT_EQ(reader.Query("BEGIN; SELECT count(*) FROM links"), "1000");
    KeptLines log;
    std::vector<std::unique_ptr<PostgresLinkStore>> stores(2);
    std::vector<std::string> errors(2);
    std::vector<std::thread> instances;
    for (std::size_t i = 0; i < stores.size(); ++i) {
        instances.emplace_back(
            [&, i] { stores[i] = PostgresLinkStore::Open(database, {}, log, errors[i]); });
    }
    std::this_thread::sleep_for(kLongerThanARequestMay);  // the reader's transaction lasts
    reader.Query("COMMIT");
    for (std::thread& instance : instances) instance.join();
    for (std::size_t i = 0; i < stores.size(); ++i) {
        ASSERT_NE(stores[i], nullptr) << errors[i];
    }

    for (const char* line : {
             "brenvik-shortd: database: schema: upgrading the schema from version 1 to 3",
             "brenvik-shortd: database: schema: the links table is in use; trying again",
             "brenvik-shortd: database: schema: waiting for another instance to bring the schema"
             " up to date",
         }) {
        EXPECT_TRUE(log.Has(line)) << line;
    }
    EXPECT_EQ(PostgresServer::Query(database, "SELECT version FROM schema_version"), "3");
    EXPECT_EQ(PostgresServer::Query(database, "SELECT count(*) FROM links"), "1000");
    EXPECT_EQ(PostgresServer::Query(database,
                                    "SELECT indisvalid FROM pg_index"
                                    " WHERE indexrelid = 'links_created'::regclass"),
              "t");
    Link expected = MakeLink("g5", "https://example.com/5", true);
    expected.createdAt = 5;
    expected.visits = 7;
    EXPECT_EQ(stores[1]->FindByAlias("g5").link, expected);
    // The constraint as the second schema has it: a deleted link's address may have a
    // new generated alias.
    EXPECT_EQ(stores[0]->Insert(MakeLink("again", "https://example.com/5", true)),
              InsertOutcome::Clash);
    ASSERT_EQ(stores[0]->SetState("g5", LinkState::Deleted, ""), ChangeOutcome::Changed);
    EXPECT_EQ(stores[1]->Insert(MakeLink("again", "https://example.com/5", true)),
              InsertOutcome::Inserted);
}

INSTANTIATE_TEST_SUITE_P(Backends, LinkStoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& backend) { return backend.param; });

}  // namespace
}  // namespace brenvik::testing
