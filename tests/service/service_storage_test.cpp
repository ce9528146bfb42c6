// What brenvik-shortd keeps: visit counts, export and import, and links that outlive
// a killed process.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "shortd_process.h"

namespace brenvik::testing {
namespace {

// Runs the export subcommand with its output written to `output`, expects exit code 0 and returns
// the file's text, so callers can compare whole exports as strings.
std::string Exported(const std::filesystem::path& database, const std::filesystem::path& output) {
    EXPECT_EQ(RunShortd({"export", "--db", database.string()}, {}, output), 0);
    return ReadWholeFile(output);
}

// Two GETs and three HEADs hit the same alias, so the stored count tells whether HEAD was counted:
// 2 means only the GETs were.
TEST(ShortdStorage, VisitsAreCountedForGetButNotForHead) {
    TempFolder folder;
    const auto database = folder.Path("links.db");
    ShortdProcess service(database, folder.Path("log"));
    ASSERT_TRUE(service.IsRunning());
    ASSERT_EQ(
        PostCreate(service.BaseUrl(), "url=https%3A%2F%2Fexample.com%2F&alias=counted").status,
        200);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SendRequest(HttpMethod::Get, service.BaseUrl() + "/counted").status, 302);
    }
    for (int i = 0; i < 3; ++i) {
        const HttpResult head = SendRequest(HttpMethod::Head, service.BaseUrl() + "/counted");
        EXPECT_EQ(head.status, 302);
        // HEAD still answers with the redirect and its Location, even though it is not counted as
        // a visit.
        EXPECT_EQ(head.Header("location"), "https://example.com/");
    }
    // SIGTERM writes the pending counts and closes the database cleanly (no WAL left).
    EXPECT_EQ(service.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(database.string() + "-wal"));
    const std::string lines = Exported(database, folder.Path("export.jsonl"));
    EXPECT_NE(lines.find("\"alias\":\"counted\""), std::string::npos) << lines;
    // The closing brace after the 2 ties the match to the last member of the line and rules out
    // counts such as 20 or 25.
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
        // No alias is given, so the service makes one; it is kept to check that the restored
        // database hands back the same alias for the same address.
        const HttpResult generated =
            PostCreate(service.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fgenerated");
        generatedAlias = generated.JsonText("alias");
        // The address holds a quote and a backslash, so the export must escape both in JSON and
        // the import must undo that.
        ASSERT_EQ(PostCreate(service.BaseUrl(),
                             "url=https%3A%2F%2Fexample.com%2F%22quoted%22%5Cback&alias=tricky")
                      .status,
                  200);
        // A percent-encoded UTF-8 host, path and alias check that non-ASCII text survives the
        // round trip.
        ASSERT_EQ(
            PostCreate(
                service.BaseUrl(),
                "url=https%3A%2F%2F%E4%BE%8B%E5%AD%90.cn%2F%E8%B7%AF&alias=%E4%B8%AD%E6%96%87")
                .status,
            200);
        // This visit gives one link a nonzero count, so the export comparison covers visit counts
        // as well as addresses.
        SendRequest(HttpMethod::Get, service.BaseUrl() + "/tricky");
    }
    const std::string lines = Exported(original, exportFile);
    // Three links created gives three newline-ended lines.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;

    ASSERT_EQ(RunShortd({"import", "--db", copy.string(), "--input", exportFile.string()}), 0);
    // The copy must export byte for byte what the original did, counts included.
    EXPECT_EQ(Exported(copy, folder.Path("again.jsonl")), lines);
    // Importing the same links again changes nothing and is not an error.
    EXPECT_EQ(RunShortd({"import", "--db", copy.string()}, exportFile), 0);
    EXPECT_EQ(Exported(copy, folder.Path("again.jsonl")), lines);

    ShortdProcess restored(copy, folder.Path("log2"));
    ASSERT_TRUE(restored.IsRunning());
    // The Location header carries the quote and backslash as stored, with no escaping left in it.
    EXPECT_EQ(SendRequest(HttpMethod::Get, restored.BaseUrl() + "/tricky").Header("location"),
              "https://example.com/\"quoted\"\\back");
    EXPECT_EQ(
        SendRequest(HttpMethod::Get, restored.BaseUrl() + "/%E4%B8%AD%E6%96%87").Header("location"),
        "https://%E4%BE%8B%E5%AD%90.cn/%E8%B7%AF");
    const HttpResult again =
        PostCreate(restored.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fgenerated");
    // The earlier generated alias must be found in the imported data, not made again.
    EXPECT_EQ(again.JsonText("alias"), generatedAlias);
    EXPECT_EQ(again.JsonText("message"), "短网址已存在");
}

TEST(ShortdStorage, ImportIsAllOrNothing) {
    TempFolder folder;
    const auto database = folder.Path("links.db");
    const auto input = folder.Path("in.jsonl");
    const auto writeInput = [&](const std::string& text) { std::ofstream(input) << text; };
    // The "kept" link is the baseline; every failed import below must leave the export equal to
    // `before`.
    writeInput("{\"alias\":\"kept\",\"longurl\":\"https://example.com/kept\"}\n");
    ASSERT_EQ(RunShortd({"import", "--db", database.string(), "--input", input.string()}), 0);
    const std::string before = Exported(database, folder.Path("before.jsonl"));

    const std::string good = "{\"alias\":\"new\",\"longurl\":\"https://example.com/new\"}\n";
    // Each faulty input begins with the valid "new" line, so a partly applied import would add
    // "new" and change the export.
    const std::vector<std::pair<const char*, std::string>> faulty = {
        {"clash", good + "{\"alias\":\"kept\",\"longurl\":\"https://example.com/other\"}\n"},
        {"not json", good + "{\"alias\":\"x\",\n"},
        {"bad scheme", good + "{\"alias\":\"x\",\"longurl\":\"javascript:alert(1)\"}\n"},
        {"bad alias", good + "{\"alias\":\"a b\",\"longurl\":\"https://example.com/\"}\n"},
        {"wrong type",
         good + "{\"alias\":\"x\",\"longurl\":\"https://example.com/\",\"visits\":\"2\"}\n"},
        {"no alias", good + "{\"longurl\":\"https://example.com/\"}\n"},
        {"duplicate member",
         good + "{\"alias\":\"x\",\"alias\":\"y\",\"longurl\":\"https://example.com/\"}\n"},
        {"generated not a boolean",
         good + "{\"alias\":\"x\",\"longurl\":\"https://example.com/\",\"generated\":1}\n"},
        {"created with a fraction",
         good + "{\"alias\":\"x\",\"longurl\":\"https://example.com/\",\"created\":1.5}\n"},
        {"nested", good + "{\"alias\":\"x\",\"longurl\":[\"https://example.com/\"]}\n"},
        {"bad UTF-8", good + "{\"alias\":\"x\xC3\",\"longurl\":\"https://example.com/\"}\n"},
        {"NUL escape", good + "{\"alias\":\"x\\u0000\",\"longurl\":\"https://example.com/\"}\n"},
        {"bad line in the middle", good + "{\"alias\":\"y\",\"longurl\":1}\n" +
                                       "{\"alias\":\"z\",\"longurl\":\"https://example.com/z\"}\n"},
    };
    for (const auto& [name, text] : faulty) {
        SCOPED_TRACE(name);
        writeInput(text);
        // Exit code 1 marks a refused import, and the unchanged export shows that no line, not
        // even the good first one, was stored.
        EXPECT_EQ(RunShortd({"import", "--db", database.string(), "--input", input.string()}), 1);
        EXPECT_EQ(Exported(database, folder.Path("after.jsonl")), before);
    }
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
        // Unlike Stop, the process gets no chance to write anything on the way out, so every link
        // that was answered with 200 must already be stored.
        service.Kill();
    }
    ShortdProcess restarted(database, folder.Path("log2"));
    ASSERT_TRUE(restarted.IsRunning());
    // Each alias must redirect to the address it was created with, matched by its index i.
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        SCOPED_TRACE(aliases[i]);
        const HttpResult visit =
            SendRequest(HttpMethod::Get, restarted.BaseUrl() + "/" + aliases[i]);
        EXPECT_EQ(visit.status, 302);
        EXPECT_EQ(visit.Header("location"), "https://example.com/durable" + std::to_string(i));
    }
}

// Compatibility characters are refused in new aliases; a link stored with one
// before (here imported from an older export) still redirects.
TEST(ShortdStorage, AStoredFullwidthAliasStaysValidButNoNewOneIsMade) {
    TempFolder folder;
    const auto database = folder.Path("links.db");
    const auto input = folder.Path("in.jsonl");
    // The alias is written straight into the import file, which bypasses the check that creating a
    // link applies.
    std::ofstream(input) << "{\"alias\":\"\uFF21\uFF22\uFF23\",\"longurl\":\"https://example.com/"
                            "old\"}\n";
    ASSERT_EQ(RunShortd({"import", "--db", database.string(), "--input", input.string()}), 0);
    ShortdProcess service(database, folder.Path("log"));
    ASSERT_TRUE(service.IsRunning());
    // The same stored alias in percent-encoded UTF-8, as it appears in a request path.
    const std::string fullwidth = "%EF%BC%A1%EF%BC%A2%EF%BC%A3";
    EXPECT_EQ(SendRequest(HttpMethod::Get, service.BaseUrl() + "/" + fullwidth).Header("location"),
              "https://example.com/old");
    const HttpResult refused =
        PostCreate(service.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fnew&alias=%EF%BD%81");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.JsonText("message"),
              "自定义短网址不能使用全角、数学、带圈字母或连字等兼容字符");
}

}  // namespace
}  // namespace brenvik::testing
