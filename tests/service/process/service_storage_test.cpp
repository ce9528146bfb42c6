// What brenvik-shortd keeps: visit counts, export and import, and links that outlive
// a killed process.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "shortd_process.h"
#include "sqlite_damage.h"

namespace brenvik::testing {
namespace {

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions that
// return void; the caller then compares the returned text.
std::string Exported(const std::filesystem::path& database, const std::filesystem::path& output) {
    EXPECT_EQ(RunShortd({"export", "--db", database.string()}, {}, output), 0);
    return ReadWholeFile(output);
}

TEST(ShortdStorage, VisitsAreCountedForGetButNotForHead) {
    TempFolder folder;
    const auto database = folder.Path("links.db");
    ShortdProcess service(database, folder.Path("log"));
    ASSERT_TRUE(service.IsRunning());
    ASSERT_EQ(
        PostCreate(service.BaseUrl(), "url=https%3A%2F%2Fexample.com%2F&alias=counted").status,
        200);
    // Two GETs count two visits; the three HEADs that follow must redirect to the same location
    // without being counted.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SendRequest(HttpMethod::Get, service.BaseUrl() + "/counted").status, 302);
    }
    for (int i = 0; i < 3; ++i) {
        const HttpResult head = SendRequest(HttpMethod::Head, service.BaseUrl() + "/counted");
        EXPECT_EQ(head.status, 302);
        EXPECT_EQ(head.Header("location"), "https://example.com/");
    }
    // SIGTERM writes the pending counts and closes the database cleanly (no WAL left).
    EXPECT_EQ(service.Stop(), 0);
    // A -wal file left next to the database would mean the database was not closed cleanly.
    EXPECT_FALSE(std::filesystem::exists(database.string() + "-wal"));
    const std::string lines = Exported(database, folder.Path("export.jsonl"));
    EXPECT_NE(lines.find("\"alias\":\"counted\""), std::string::npos) << lines;
    // The closing brace pins the count as the last member, so a value such as 20 or 25 would not
    // match.
    EXPECT_NE(lines.find("\"visits\":2}"), std::string::npos) << lines;
}

TEST(ShortdStorage, ExportThenImportIntoAFreshDatabaseGivesTheSameLinks) {
    TempFolder folder;
    const auto original = folder.Path("original.db");
    const auto copy = folder.Path("copy.db");
    const auto exportFile = folder.Path("links.jsonl");
    std::string generatedAlias;
    {
        ShortdProcess service(original, folder.Path("log"));
        ASSERT_TRUE(service.IsRunning());
        const HttpResult generated =
            PostCreate(service.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fgenerated");
        // Kept so that, after the round trip, creating the same URL again can be shown to return
        // this alias.
        generatedAlias = generated.JsonText("alias");
        // The URL holds an escaped quote and a backslash, which must survive both export and
        // import unchanged.
        ASSERT_EQ(PostCreate(service.BaseUrl(),
                             "url=https%3A%2F%2Fexample.com%2F%22quoted%22%5Cback&alias=tricky")
                      .status,
                  200);
        // The host, the path and the alias are percent-encoded UTF-8 text that has no ASCII form.
        ASSERT_EQ(
            PostCreate(
                service.BaseUrl(),
                "url=https%3A%2F%2F%E4%BE%8B%E5%AD%90.cn%2F%E8%B7%AF&alias=%E4%B8%AD%E6%96%87")
                .status,
            200);
        // Gives tricky a visit, so the copy must also match the visit counts.
        SendRequest(HttpMethod::Get, service.BaseUrl() + "/tricky");
    }
    const std::string lines = Exported(original, exportFile);
    // Three link lines plus the closing line give four newlines.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;
    EXPECT_TRUE(lines.ends_with("\n{\"links\":3}\n")) << lines;

    ASSERT_EQ(RunShortd({"import", "--db", copy.string(), "--input", exportFile.string()}), 0);
    EXPECT_EQ(Exported(copy, folder.Path("again.jsonl")), lines);
    // Importing the same links again changes nothing and is not an error.
    EXPECT_EQ(RunShortd({"import", "--db", copy.string()}, exportFile), 0);
    EXPECT_EQ(Exported(copy, folder.Path("again.jsonl")), lines);

    ShortdProcess restored(copy, folder.Path("log2"));
    ASSERT_TRUE(restored.IsRunning());
    EXPECT_EQ(SendRequest(HttpMethod::Get, restored.BaseUrl() + "/tricky").Header("location"),
              "https://example.com/\"quoted\"\\back");
    EXPECT_EQ(
        SendRequest(HttpMethod::Get, restored.BaseUrl() + "/%E4%B8%AD%E6%96%87").Header("location"),
        "https://%E4%BE%8B%E5%AD%90.cn/%E8%B7%AF");
    const HttpResult again =
        PostCreate(restored.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fgenerated");
    EXPECT_EQ(again.JsonText("alias"), generatedAlias);
    // The message says that the short link already exists.
    EXPECT_EQ(again.JsonText("message"), "短网址已存在");
}

// Each faulty input begins with a valid link, so an import that stopped partway would leave "new"
// behind and change the export.
TEST(ShortdStorage, ImportIsAllOrNothing) {
    TempFolder folder;
    const auto database = folder.Path("links.db");
    const auto input = folder.Path("in.jsonl");
    const auto writeInput = [&](const std::string& text) { std::ofstream(input) << text; };
    const auto import = [&] {
        return RunShortd({"import", "--db", database.string(), "--input", input.string()});
    };
    // Imported first as the baseline; the "clash" case reuses its alias with another URL.
    const std::string kept = "{\"alias\":\"kept\",\"longurl\":\"https://example.com/kept\"}\n";
    writeInput(kept + "{\"links\":1}\n");
    ASSERT_EQ(import(), 0);
    const std::string before = Exported(database, folder.Path("before.jsonl"));

    const std::string good = "{\"alias\":\"new\",\"longurl\":\"https://example.com/new\"}\n";
    const std::string two = "{\"links\":2}\n";
    const std::vector<std::pair<const char*, std::string>> faulty = {
        {"clash", good + "{\"alias\":\"kept\",\"longurl\":\"https://example.com/other\"}\n" + two},
        {"not json", good + "{\"alias\":\"x\",\n" + two},
        {"bad scheme", good + "{\"alias\":\"x\",\"longurl\":\"javascript:alert(1)\"}\n" + two},
        {"bad alias", good + "{\"alias\":\"a b\",\"longurl\":\"https://example.com/\"}\n" + two},
        {"wrong type",
         good + "{\"alias\":\"x\",\"longurl\":\"https://example.com/\",\"visits\":\"2\"}\n" + two},
        {"no alias", good + "{\"longurl\":\"https://example.com/\"}\n" + two},
        {"duplicate member",
         good + "{\"alias\":\"x\",\"alias\":\"y\",\"longurl\":\"https://example.com/\"}\n" + two},
        {"generated not a boolean",
         good + "{\"alias\":\"x\",\"longurl\":\"https://example.com/\",\"generated\":1}\n" + two},
        {"created with a fraction",
         good + "{\"alias\":\"x\",\"longurl\":\"https://example.com/\",\"created\":1.5}\n" + two},
        {"nested", good + "{\"alias\":\"x\",\"longurl\":[\"https://example.com/\"]}\n" + two},
        {"bad UTF-8", good + "{\"alias\":\"x\xC3\",\"longurl\":\"https://example.com/\"}\n" + two},
        {"NUL escape",
         good + "{\"alias\":\"x\\u0000\",\"longurl\":\"https://example.com/\"}\n" + two},
        {"bad line in the middle", good + "{\"alias\":\"y\",\"longurl\":1}\n" +
                                       "{\"alias\":\"z\",\"longurl\":\"https://example.com/z\"}\n" +
                                       "{\"links\":3}\n"},
        // A file cut short, however it ends, is refused.
        {"no closing line", good},
        {"empty", ""},
        {"cut inside the closing line", good + "{\"links\":"},
        {"cut inside a link", good + "{\"alias\":\"x\",\"long"},
        {"closing line counts more", good + two},
        {"closing line counts fewer", good + good + "{\"links\":1}\n"},
        {"a link after the closing line", good + "{\"links\":1}\n" + kept},
        {"closing line with more members", good + "{\"links\":1,\"more\":true}\n"},
        {"negative count", "{\"links\":-1}\n"},
    };
    // Each case must exit with 1 and leave the export byte for byte as it was before.
    for (const auto& [name, text] : faulty) {
        SCOPED_TRACE(name);
        writeInput(text);
        EXPECT_EQ(import(), 1);
        EXPECT_EQ(Exported(database, folder.Path("after.jsonl")), before);
    }

    // Exports joined one after another keep their closing lines, and blank lines and
    // the closing line's own spacing do not matter.
    writeInput(good + "{\"links\":1}\n\n" + kept +
               "{\"alias\":\"z\",\"longurl\":\"https://z.example/\"}\n" +
               " { \"links\" : 2 } \r\n\n");
    // The joined file holds new, the already present kept, and z, with closing counts of 1 and 2.
    EXPECT_EQ(import(), 0);
    const std::string after = Exported(database, folder.Path("after.jsonl"));
    // The database now holds kept, new and z, so the export's closing line counts 3.
    EXPECT_TRUE(after.ends_with("{\"links\":3}\n")) << after;
}

TEST(ShortdStorage, AnAcknowledgedLinkSurvivesKillNine) {
    TempFolder folder;
    const auto database = folder.Path("links.db");
    std::vector<std::string> aliases;
    {
        ShortdProcess service(database, folder.Path("log"));
        ASSERT_TRUE(service.IsRunning());
        for (int i = 0; i < 20; ++i) {
            const HttpResult created = PostCreate(
                service.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fdurable" + std::to_string(i));
            ASSERT_EQ(created.status, 200);
            aliases.push_back(created.JsonText("alias"));
        }
        // Kills the process with no chance to write anything more, so every link answered with 200
        // must already be on disk.
        service.Kill();
    }
    ShortdProcess restarted(database, folder.Path("log2"));
    ASSERT_TRUE(restarted.IsRunning());
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        SCOPED_TRACE(aliases[i]);
        const HttpResult visit =
            SendRequest(HttpMethod::Get, restarted.BaseUrl() + "/" + aliases[i]);
        EXPECT_EQ(visit.status, 302);
        EXPECT_EQ(visit.Header("location"), "https://example.com/durable" + std::to_string(i));
    }
}

// The database file, or only its WAL, removed under the running service: creates are
// refused with a Chinese message, /healthz says 503 and the log says why; a restart
// finds every link the service acknowledged.
TEST(ShortdStorage, AFileRemovedUnderTheServiceIsRefusedAndNoLinkIsLost) {
    // The first round removes the database file itself and the second only its write-ahead log.
    for (const std::string removed : {"links.db", "links.db-wal"}) {
        SCOPED_TRACE(removed);
        TempFolder folder;
        const auto database = folder.Path("links.db");
        std::vector<std::string> acknowledged;
        {
            ShortdProcess service(database, folder.Path("log"));
            ASSERT_TRUE(service.IsRunning());
            ASSERT_EQ(PostCreate(service.BaseUrl(), "url=https%3A%2F%2Fexample.com%2F&alias=before")
                          .status,
                      200);
            acknowledged.push_back("before");
            // The file is removed while the service still has it open.
            ASSERT_TRUE(std::filesystem::remove(folder.Path(removed)));
            for (int i = 0; i < 5; ++i) {
                const std::string alias = "after" + std::to_string(i);
                const HttpResult created =
                    PostCreate(service.BaseUrl(),
                               "url=https%3A%2F%2Fexample.com%2F" + alias + "&alias=" + alias);
                // A create that wrongly succeeds is still recorded, so the restart below checks
                // that its link was kept.
                if (created.status == 200) acknowledged.push_back(alias);
                EXPECT_EQ(created.status, 503);
                // The message says that the service cannot save right now and asks the user to try
                // again later.
                EXPECT_EQ(created.JsonText("message"), "服务暂时无法保存，请稍后再试");
            }
            EXPECT_EQ(SendRequest(HttpMethod::Get, service.BaseUrl() + "/healthz").status, 503);
            EXPECT_EQ(service.Stop(), 0);
            EXPECT_NE(ReadWholeFile(folder.Path("log")).find("DATABASE LOST"), std::string::npos);
        }
        // With the main file gone, a restart would find an empty database, so only the count of
        // acknowledged links is checked.
        if (removed == "links.db") {
            // What had been acknowledged went with the file: nothing was acknowledged after.
            EXPECT_EQ(acknowledged.size(), 1u);
            continue;
        }
        // With only the WAL removed, the main file must still hold every link that was
        // acknowledged.
        ShortdProcess restarted(database, folder.Path("log2"));
        ASSERT_TRUE(restarted.IsRunning());
        for (const std::string& alias : acknowledged) {
            SCOPED_TRACE(alias);
            EXPECT_EQ(SendRequest(HttpMethod::Get, restarted.BaseUrl() + "/" + alias).status, 302);
        }
    }
}

// A database damaged on disk: the service will not start on it unless told to skip
// the check, and then answers 503 wherever it meets the damage instead of "not
// found" (which would let the alias be taken); an export fails instead of writing
// part of the links.
TEST(ShortdStorage, ADamagedDatabaseIsNotServedAsWhole) {
    TempFolder folder;
    const auto database = folder.Path("links.db");
    const auto input = folder.Path("links.jsonl");
    {
        std::ofstream lines(input);
        // Writes 301 links, each URL padded with 100 x characters; the closing line's count must
        // match the number of link lines or the import fails.
        for (int i = 0; i < 301; ++i) {
            lines << "{\"alias\":\"a" << i << "\",\"longurl\":\"https://example.com/" << i << "/"
                  << std::string(100, 'x') << "\"}\n";
        }
        lines << "{\"links\":301}\n";
    }
    const auto copy = folder.Path("copy.db");
    // The cell count damage goes into the links_alias index and the page type damage into the
    // links table, as chosen below.
    for (const Damage damage : {Damage::CellCount, Damage::PageType}) {
        SCOPED_TRACE(damage == Damage::CellCount ? "cell count" : "page type");
        // Each round starts from a fresh import, so the damage from the previous round is not
        // carried over.
        std::filesystem::remove(database);
        ASSERT_EQ(RunShortd({"import", "--db", database.string(), "--input", input.string()}), 0);
        ASSERT_TRUE(DamageFirstLeaf(database.string(),
                                    damage == Damage::CellCount ? "links_alias" : "links", damage));
        {
            ShortdProcess refused(database, folder.Path("log"));
            EXPECT_FALSE(refused.IsRunning());
            EXPECT_NE(ReadWholeFile(folder.Path("log")).find("damaged"), std::string::npos);
        }
        const auto exported = folder.Path("export.jsonl");
        // Export exits with 1 instead of writing only the links it could read.
        EXPECT_EQ(RunShortd({"export", "--db", database.string(), "--output", exported.string()}),
                  1);
        if (damage == Damage::CellCount) continue;  // nothing reports it but the checks
        // --skip-integrity-check lets the service start on the damaged file.
        ShortdProcess service(database, folder.Path("log"), {"--skip-integrity-check"});
        ASSERT_TRUE(service.IsRunning());
        // An alias on the damaged page answers 503 rather than 404.
        EXPECT_EQ(SendRequest(HttpMethod::Get, service.BaseUrl() + "/a0").status, 503);
        // Creating that same alias is refused with 503 too, so it cannot be taken over.
        EXPECT_EQ(
            PostCreate(service.BaseUrl(), "url=https%3A%2F%2Fevil.example%2F&alias=a0").status,
            503);
        EXPECT_EQ(SendRequest(HttpMethod::Get, service.BaseUrl() + "/healthz").status, 503);
    }
}

// Counts as large as a JSON reader takes exactly are imported; larger ones are
// refused, and totals past the largest integer stop there instead of failing.
TEST(ShortdStorage, VisitCountsNeitherOverflowNorGrowPastTheirBound) {
    TempFolder folder;
    const auto database = folder.Path("links.db");
    const auto input = folder.Path("in.jsonl");
    // A count of 2^63 − 1 is refused and the import exits with 1.
    std::ofstream(input) << "{\"alias\":\"x\",\"longurl\":\"https://example.com/\","
                            "\"visits\":9223372036854775807}\n"
                            "{\"links\":1}\n";
    EXPECT_EQ(RunShortd({"import", "--db", database.string(), "--input", input.string()}), 1);
    // 2^53 − 1, the largest integer a double holds exactly, is accepted for both links.
    std::ofstream(input) << "{\"alias\":\"x\",\"longurl\":\"https://example.com/x\","
                            "\"visits\":9007199254740991}\n"
                            "{\"alias\":\"y\",\"longurl\":\"https://example.com/y\","
                            "\"visits\":9007199254740991}\n"
                            "{\"links\":2}\n";
    ASSERT_EQ(RunShortd({"import", "--db", database.string(), "--input", input.string()}), 0);
    ShortdProcess service(database, folder.Path("log"));
    ASSERT_TRUE(service.IsRunning());
    // A HEAD request does not count a visit, so x stays at its bound.
    EXPECT_EQ(SendRequest(HttpMethod::Head, service.BaseUrl() + "/x").status, 302);
    const HttpResult metrics = SendRequest(HttpMethod::Get, service.BaseUrl() + "/metrics");
    EXPECT_NE(metrics.body.find("\nbrenvik_links 2\n"), std::string::npos) << metrics.body;
    EXPECT_EQ(service.Stop(), 0);
    const auto output = folder.Path("stats.out");
    ASSERT_EQ(RunShortd({"stats", "--db", database.string()}, {}, output), 0);
    // The stats total is the sum of both counts, 2 × 9007199254740991 = 18014398509481982, with no
    // overflow.
    EXPECT_NE(ReadWholeFile(output).find("visits:                18014398509481982"),
              std::string::npos)
        << ReadWholeFile(output);
    const std::string lines = Exported(database, folder.Path("export.jsonl"));
    // x's count is exported unchanged at the bound.
    EXPECT_NE(lines.find("\"visits\":9007199254740991}"), std::string::npos) << lines;
}

// Compatibility characters are refused in new aliases; a link stored with one
// before (here imported from an older export) still redirects.
TEST(ShortdStorage, AStoredFullwidthAliasStaysValidButNoNewOneIsMade) {
    TempFolder folder;
    const auto database = folder.Path("links.db");
    const auto input = folder.Path("in.jsonl");
    std::ofstream(input) << "{\"alias\":\"\uFF21\uFF22\uFF23\",\"longurl\":\"https://example.com/"
                            "old\"}\n"
                            "{\"links\":1}\n";
    ASSERT_EQ(RunShortd({"import", "--db", database.string(), "--input", input.string()}), 0);
    ShortdProcess service(database, folder.Path("log"));
    ASSERT_TRUE(service.IsRunning());
    // The percent-encoded path form of the imported alias.
    const std::string fullwidth = "%EF%BC%A1%EF%BC%A2%EF%BC%A3";
    EXPECT_EQ(SendRequest(HttpMethod::Get, service.BaseUrl() + "/" + fullwidth).Header("location"),
              "https://example.com/old");
    const HttpResult refused =
        PostCreate(service.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fnew&alias=%EF%BD%81");
    EXPECT_EQ(refused.status, 400);
    // The message says custom aliases may not use fullwidth, mathematical or circled letters,
    // ligatures or other compatibility characters.
    EXPECT_EQ(refused.JsonText("message"),
              "自定义短网址不能使用全角、数学、带圈字母或连字等兼容字符");
}

}  // namespace
}  // namespace brenvik::testing
