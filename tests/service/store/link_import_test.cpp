// Large imports: lines are parsed on several threads, yet the links go in in input
// order and a fault is reported at the first faulty line, with nothing stored.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "service/store/sqlite/sqlite_link_store.h"
#include "service/transfer/link_transfer.h"
#include "shortd_process.h"
#include "sqlite_value.h"

namespace brenvik::testing {
namespace {

constexpr int kLines = 12000;  // enough for the lines to be split between threads

std::string GoodLine(int number) {
    return "{\"alias\":\"a" + std::to_string(number) + "\",\"longurl\":\"https://example.com/" +
           std::to_string(number) + "\"}\n";
}

// The link of GoodLine(number).
Link GoodLink(int number) {
    Link link;
    link.alias = "a" + std::to_string(number);
    link.longUrl = "https://example.com/" + std::to_string(number);
    return link;
}

// Imports `lines` lines, with the given lines (1-based) replaced, and the closing line.
ImportReport Import(LinkStore& store, const std::vector<std::pair<int, std::string>>& replaced,
                    int lines = kLines) {
    std::FILE* in = std::tmpfile();
    if (in == nullptr) return {};
    for (int number = 1; number <= lines; ++number) {
        std::string line = GoodLine(number);
        for (const auto& [at, text] : replaced) {
            if (at == number) line = text;
        }
        std::fwrite(line.data(), 1, line.size(), in);
    }
    std::fprintf(in, "%s\n", ClosingLine(lines).c_str());
    std::rewind(in);
    ImportReport report = ImportLinks(store, in);
    std::fclose(in);
    return report;
}

TEST(LinkImport, ManyLinesGoInInOrderOrNotAtAll) {
    const std::string tooLong =
        "{\"alias\":\"x\",\"longurl\":\"https://example.com/" + std::string(1 << 20, 'x') + "\"}\n";
    const std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> faulty = {
        {"two faulty lines, the later one first in the file's second half",
         {{kLines - 10, "{\"alias\":1}\n"}, {kLines / 3, "{\"alias\":\"b c\"}\n"}}},
        {"a faulty line before a line too long", {{kLines / 2, "[]\n"}, {kLines - 1, tooLong}}},
    };
    const std::vector<std::string> firstFault = {"line " + std::to_string(kLines / 3) + ": ",
                                                 "line " + std::to_string(kLines / 2) + ": "};
    StreamEventLog events(stderr);
    TempFolder folder;
    const std::string path = folder.Path("links.db").string();
    std::string error;
    auto store = SqliteLinkStore::Open(path, events, error);
    ASSERT_NE(store, nullptr) << error;
    for (std::size_t i = 0; i < faulty.size(); ++i) {
        SCOPED_TRACE(faulty[i].first);
        const ImportReport report = Import(*store, faulty[i].second);
        EXPECT_FALSE(report.ok);
        EXPECT_EQ(report.error.rfind(firstFault[i], 0), 0u) << report.error;
        EXPECT_EQ(SqliteValue(path, "SELECT count(*) FROM links"), "0");
    }
    // A clash at the very end undoes the whole batch (which, with no other connection
    // open, went through a rollback journal), and the database is back in WAL mode.
    // Into an empty table the rows go in first and the indexes are built after them:
    // a clash found by the index build is still reported at its line.
    const std::string indexes =
        "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_schema"
        " WHERE type = 'index' AND sql IS NOT NULL ORDER BY name)";
    const std::string schemaIndexes = SqliteValue(path, indexes);
    const ImportReport clashing =
        Import(*store, {{kLines, "{\"alias\":\"a1\",\"longurl\":\"https://example.com/x\"}\n"}});
    EXPECT_FALSE(clashing.ok);
    EXPECT_EQ(clashing.error.rfind("line " + std::to_string(kLines) + ": ", 0), 0u)
        << clashing.error;
    EXPECT_EQ(SqliteValue(path, "SELECT count(*) FROM links"), "0");
    EXPECT_EQ(SqliteValue(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(SqliteValue(path, indexes), schemaIndexes);

    // The same link twice is taken once.
    const ImportReport twice = Import(*store, {{kLines, GoodLine(1)}});
    ASSERT_TRUE(twice.ok) << twice.error;
    EXPECT_EQ(twice.inserted, static_cast<std::size_t>(kLines - 1));
    EXPECT_EQ(twice.alreadyPresent, 1u);
    store.reset();
    std::filesystem::remove(path);
    store = SqliteLinkStore::Open(path, events, error);
    ASSERT_NE(store, nullptr) << error;

    const ImportReport report = Import(*store, {});
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_EQ(report.inserted, static_cast<std::size_t>(kLines));
    EXPECT_EQ(SqliteValue(path, "PRAGMA journal_mode"), "wal");
    // The indexes are back as the schema has them, and hold.
    EXPECT_EQ(SqliteValue(path, indexes), schemaIndexes);
    EXPECT_EQ(SqliteValue(path, "PRAGMA integrity_check"), "ok");
    Link taken;
    taken.alias = "a2";
    taken.longUrl = "https://example.com/other";
    EXPECT_EQ(store->Insert(taken), InsertOutcome::Clash);
    // Input order is insertion order: the newest link is the last line's.
    std::vector<std::string> newest;
    store->ForNewestLinks(1, [&](const Link& link) { newest.push_back(link.alias); });
    EXPECT_EQ(newest, std::vector<std::string>{"a" + std::to_string(kLines)});
    EXPECT_EQ(store->FindByAlias("a1").link.longUrl, "https://example.com/1");

    // With a reader of its own open, the next batch goes through the WAL; a clash
    // there undoes it as well.
    const ImportReport again =
        Import(*store, {{kLines, "{\"alias\":\"a1\",\"longurl\":\"https://example.com/y\"}\n"}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(store->Stats(0).links, kLines);
}

// The store writes one block of lines while the next is being parsed: a faulty line
// in a later block still leaves nothing stored, and a clash in an earlier block is
// reported at its line although the reader may have gone on.
TEST(LinkImport, BlocksGoInWhileLaterOnesAreRead) {
    constexpr int kManyLines = 70000;  // more than one block
    StreamEventLog events(stderr);
    TempFolder folder;
    const std::string path = folder.Path("links.db").string();
    std::string error;
    auto store = SqliteLinkStore::Open(path, events, error);
    ASSERT_NE(store, nullptr) << error;
    const ImportReport faulty = Import(*store, {{kManyLines - 5, "{}\n"}}, kManyLines);
    EXPECT_FALSE(faulty.ok);
    EXPECT_EQ(faulty.error.rfind("line " + std::to_string(kManyLines - 5) + ": ", 0), 0u)
        << faulty.error;
    EXPECT_EQ(SqliteValue(path, "SELECT count(*) FROM links"), "0");

    ASSERT_EQ(store->Insert(GoodLink(9)), InsertOutcome::Inserted);
    const ImportReport clashing =
        Import(*store,
               {{9, "{\"alias\":\"a9\",\"longurl\":\"https://example.com/x\"}\n"},
                {kManyLines - 5, "{}\n"}},
               kManyLines);
    EXPECT_EQ(clashing.error.rfind("line 9: ", 0), 0u) << clashing.error;
    EXPECT_EQ(SqliteValue(path, "SELECT count(*) FROM links"), "1");

    const ImportReport report = Import(*store, {}, kManyLines);
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_EQ(report.inserted, static_cast<std::size_t>(kManyLines - 1));
    EXPECT_EQ(report.alreadyPresent, 1u);
    EXPECT_EQ(SqliteValue(path, "SELECT count(*) FROM links"), std::to_string(kManyLines));
}

}  // namespace
}  // namespace brenvik::testing
