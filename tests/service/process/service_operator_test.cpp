// The operator's commands (links …, stats) against running services, on each
// backend, and the host block list.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "postgres_server.h"
#include "shortd_process.h"

namespace brenvik::testing {
namespace {

using namespace std::chrono_literals;

// Runs each operator test once per backend. SetUp gives postgres a fresh database on a shared
// server and gives sqlite a file in the temporary folder. Either way, `database_` is the string
// passed as `--db`.
class OperatorTest : public ::testing::TestWithParam<std::string> {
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
    }

    // Runs `brenvik-shortd ARGS --db DATABASE`; the exit status, stdout in `output`.
    int Operate(std::vector<std::string> args, std::string* output = nullptr) {
        // `--db` is appended after the caller's arguments, so a test lists only the command
        // itself.
        args.push_back("--db");
        args.push_back(database_);
        const auto file = folder_.Path("operator.out");
        // Standard output goes to a file in the temporary folder, which is read back only when the
        // caller asks for it.
        const int status = RunShortd(args, {}, file);
        if (output) *output = ReadWholeFile(file);
        return status;
    }

    TempFolder folder_;
    std::string database_;
};

TEST_P(OperatorTest, ADisabledLinkIsGoneOnEveryInstanceUntilEnabled) {
    // Two service processes share one database, so a command run outside both must reach each of
    // them.
    ShortdProcess first(database_, folder_.Path("log1"));
    ShortdProcess second(database_, folder_.Path("log2"));
    ASSERT_TRUE(first.IsRunning() && second.IsRunning());
    ASSERT_EQ(
        PostCreate(first.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fphish&alias=phish").status,
        200);
    // The reason contains markup, an ampersand and quotes, to check how the 410 page escapes it.
    ASSERT_EQ(Operate({"links", "disable", "phish", "--reason", "<b>钓鱼</b> & \"假冒\""}), 0);
    for (const ShortdProcess* instance : {&first, &second}) {
        const HttpResult gone = SendRequest(HttpMethod::Get, instance->BaseUrl() + "/phish");
        EXPECT_EQ(gone.status, 410);
        EXPECT_EQ(gone.Header("location"), "");
        EXPECT_NE(gone.body.find("已被本服务的管理员停用"), std::string::npos) << gone.body;
        // The reason appears on the 410 page HTML-escaped, never as raw markup.
        EXPECT_NE(gone.body.find("&lt;b&gt;钓鱼&lt;/b&gt; &amp; &quot;假冒&quot;"),
                  std::string::npos)
            << gone.body;
    }
    // The same address and alias again do not bring the disabled link back, nor does
    // another alias, custom or generated, take the address.
    for (const std::string alias : {"phish", "phish2", ""}) {
        SCOPED_TRACE(alias);
        // The same address is refused with 403 under the old alias, under a new custom alias, and
        // with an empty alias that would generate one.
        const HttpResult refused =
            PostCreate(second.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fphish&alias=" + alias);
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.JsonText("message"), "该网址的短网址已被管理员停用");
    }

    // Enabling restores the redirect, and the address may again be shortened under another alias.
    ASSERT_EQ(Operate({"links", "enable", "phish"}), 0);
    EXPECT_EQ(SendRequest(HttpMethod::Get, second.BaseUrl() + "/phish").status, 302);
    EXPECT_EQ(
        PostCreate(second.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fphish&alias=phish2").status,
        200);
    // Enabling an alias that does not exist exits with 1.
    EXPECT_EQ(Operate({"links", "enable", "missing"}), 1);
}

// An instance answers a busy alias from a copy it read shortly before, for at most
// two seconds: a disable made elsewhere reaches every instance within that time.
TEST_P(OperatorTest, ADisableReachesInstancesThatJustRedirectedWithinTwoSeconds) {
    ShortdProcess first(database_, folder_.Path("log1"));
    ShortdProcess second(database_, folder_.Path("log2"));
    ASSERT_TRUE(first.IsRunning() && second.IsRunning());
    ASSERT_EQ(PostCreate(first.BaseUrl(), "url=https%3A%2F%2Fexample.com%2Fbusy&alias=busy").status,
              200);
    // A new connection per request spreads the requests over the request threads,
    // each of which keeps its own copies.
    for (const ShortdProcess* instance : {&first, &second}) {
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(SendRequest(HttpMethod::Get, instance->BaseUrl() + "/busy").status, 302);
        }
    }
    // The time is taken before the disable command, so every copy made earlier is older than this
    // point.
    const auto disabledAt = std::chrono::steady_clock::now();
    ASSERT_EQ(Operate({"links", "disable", "busy"}), 0);
    // Every copy was read before `disabledAt`, so none is used past this point.
    std::this_thread::sleep_until(disabledAt + 2s + 100ms);
    for (const ShortdProcess* instance : {&first, &second}) {
        for (int i = 0; i < 20; ++i) {
            // Every request on both instances must now see the disable.
            EXPECT_EQ(SendRequest(HttpMethod::Get, instance->BaseUrl() + "/busy").status, 410);
        }
    }
}

// Deleting answers 410 for both kinds of alias. A custom alias stays reserved, even for its old
// address, until it is deleted again with `--release`.
TEST_P(OperatorTest, ADeletedAliasIsNotHandedOutAgain) {
    ShortdProcess service(database_, folder_.Path("log"));
    ASSERT_TRUE(service.IsRunning());
    const std::string base = service.BaseUrl();
    ASSERT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fold&alias=custom").status, 200);
    const HttpResult generated = PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fgen");
    const std::string generatedAlias = generated.JsonText("alias");
    ASSERT_EQ(generated.status, 200);

    ASSERT_EQ(Operate({"links", "delete", "custom"}), 0);
    ASSERT_EQ(Operate({"links", "delete", generatedAlias}), 0);
    EXPECT_EQ(SendRequest(HttpMethod::Get, base + "/custom").status, 410);
    EXPECT_EQ(SendRequest(HttpMethod::Get, base + "/" + generatedAlias).status, 410);
    // The custom alias stays taken, for its old address too, until released.
    EXPECT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fnew&alias=custom").status, 409);
    EXPECT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fold&alias=custom").status, 409);
    EXPECT_EQ(Operate({"links", "delete", "custom", "--release"}), 0);
    EXPECT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fnew&alias=custom").status, 200);
    // A generated alias is never released; its address gets a new one.
    EXPECT_EQ(Operate({"links", "delete", generatedAlias, "--release"}), 1);
    const HttpResult again = PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fgen");
    EXPECT_EQ(again.status, 200);
    // The address gets a new generated alias with the message of a fresh create, not the "already
    // exists" message; the deleted link does not count as an existing one.
    EXPECT_NE(again.JsonText("alias"), generatedAlias);
    EXPECT_EQ(again.JsonText("message"), "短网址已生成");
}

// Visits counted under an alias just before an operator released it (still in the
// service's memory, and from copies of the old link it still holds) never reach the
// link made next under that alias.
TEST_P(OperatorTest, AReleasedAliasStartsWithoutTheOldLinksVisits) {
    {
        ShortdProcess service(database_, folder_.Path("log"));
        ASSERT_TRUE(service.IsRunning());
        const std::string base = service.BaseUrl();
        ASSERT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fold&alias=reused").status, 200);
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(SendRequest(HttpMethod::Get, base + "/reused").status, 302);
        }
        ASSERT_EQ(Operate({"links", "delete", "reused", "--release"}), 0);
        ASSERT_EQ(PostCreate(base, "url=https%3A%2F%2Fexample.com%2Fnew&alias=reused").status, 200);
        // Ten visits made after the new link exists; their statuses are not checked.
        for (int i = 0; i < 10; ++i) SendRequest(HttpMethod::Get, base + "/reused");
        // Stopping with status 0 is what makes the in-memory counts part of the `links show`
        // output below.
        EXPECT_EQ(service.Stop(), 0);  // writes every count still in memory
    }
    std::string output;
    ASSERT_EQ(Operate({"links", "show", "reused"}, &output), 0);
    EXPECT_NE(output.find("address:   https://example.com/new"), std::string::npos) << output;
    // Only visits that reached the new link: at most the ten made after it existed.
    const std::size_t at = output.find("visits:    ");
    ASSERT_NE(at, std::string::npos) << output;
    // "visits:    " is 11 characters long, so the substring starts at the count, and `stoll` reads
    // its leading digits.
    EXPECT_LE(std::stoll(output.substr(at + 11)), 10) << output;
}

TEST_P(OperatorTest, ListShowAndStatsReportTheLinks) {
    {
        ShortdProcess service(database_, folder_.Path("log"));
        ASSERT_TRUE(service.IsRunning());
        for (const char* alias : {"first", "second", "third"}) {
            ASSERT_EQ(
                PostCreate(service.BaseUrl(), std::string("url=https%3A%2F%2Fexample.com%2F") +
                                                  alias + "&alias=" + alias)
                    .status,
                200);
        }
        SendRequest(HttpMethod::Get, service.BaseUrl() + "/second");
    }  // stopping writes the visit count
    // The disable runs after the service is gone and acts directly on the database.
    ASSERT_EQ(Operate({"links", "disable", "first"}), 0);

    std::string output;
    ASSERT_EQ(Operate({"links", "list", "--limit", "2", "--format", "jsonl"}, &output), 0);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << output;
    // Position 1 means the first JSON line begins `{"alias":"third"`, so the newest link comes
    // first.
    EXPECT_EQ(output.find("\"alias\":\"third\""), 1u) << output;  // newest first
    EXPECT_NE(output.find("\"alias\":\"second\""), std::string::npos) << output;

    ASSERT_EQ(Operate({"links", "list"}, &output), 0);
    // Without `--limit`, the table has one header line and one line for each of the three links.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 4) << output;  // header + 3
    EXPECT_NE(output.find("disabled"), std::string::npos) << output;

    ASSERT_EQ(Operate({"links", "show", "second"}, &output), 0);
    EXPECT_NE(output.find("https://example.com/second"), std::string::npos) << output;
    // The single visit to "second" was counted before the service stopped.
    EXPECT_NE(output.find("visits:    1"), std::string::npos) << output;
    EXPECT_NE(output.find("state:     active"), std::string::npos) << output;
    // Showing an alias that does not exist exits with 1.
    EXPECT_EQ(Operate({"links", "show", "nothing"}), 1);

    ASSERT_EQ(Operate({"stats"}, &output), 0);
    EXPECT_NE(output.find("links:                 3"), std::string::npos) << output;
    EXPECT_NE(output.find("visits:                1"), std::string::npos) << output;
    // All three links were made within the test, so all three fall inside the last day.
    EXPECT_NE(output.find("links in the last day: 3"), std::string::npos) << output;
}

// An address or a reason may hold characters that steer a terminal: C1 controls,
// bidirectional overrides. The table and show print them escaped; jsonl is JSON.
TEST_P(OperatorTest, ListAndShowPrintControlsEscaped) {
    {
        ShortdProcess service(database_, folder_.Path("log"));
        ASSERT_TRUE(service.IsRunning());
        // https://example.com/<U+009B>31m<U+202E>gpj.exe
        ASSERT_EQ(
            PostCreate(service.BaseUrl(),
                       "url=https%3A%2F%2Fexample.com%2F%C2%9B31m%E2%80%AEgpj.exe&alias=steer")
                .status,
            200);
    }
    // The reason holds an ESC sequence ended by BEL, followed by the bytes of U+202E.
    ASSERT_EQ(Operate({"links", "disable", "steer", "--reason", "\x1b]0;owned\x07\xE2\x80\xAE"}),
              0);
    std::string table;
    ASSERT_EQ(Operate({"links", "list"}, &table), 0);
    std::string shown;
    ASSERT_EQ(Operate({"links", "show", "steer"}, &shown), 0);
    for (const std::string* output : {&table, &shown}) {
        EXPECT_NE(output->find("https://example.com/\\u009b31m\\u202egpj.exe"), std::string::npos)
            << *output;
        // Neither the raw bytes of U+009B nor those of U+202E, nor any ESC byte, may reach the
        // output.
        EXPECT_EQ(output->find("\xC2\x9B"), std::string::npos);
        EXPECT_EQ(output->find("\xE2\x80\xAE"), std::string::npos);
        EXPECT_EQ(output->find('\x1b'), std::string::npos);
    }
    EXPECT_NE(shown.find("reason:    \\x1b]0;owned\\x07\\u202e"), std::string::npos) << shown;
}

TEST_P(OperatorTest, ExportAndImportKeepWhatTheOperatorDid) {
    {
        ShortdProcess service(database_, folder_.Path("log"));
        ASSERT_TRUE(service.IsRunning());
        for (const char* alias : {"kept", "off", "gone"}) {
            ASSERT_EQ(
                PostCreate(service.BaseUrl(), std::string("url=https%3A%2F%2Fexample.com%2F") +
                                                  alias + "&alias=" + alias)
                    .status,
                200);
        }
    }
    ASSERT_EQ(Operate({"links", "disable", "off", "--reason", "钓鱼"}), 0);
    ASSERT_EQ(Operate({"links", "delete", "gone"}), 0);
    const auto exported = folder_.Path("links.jsonl");
    ASSERT_EQ(Operate({"export", "--output", exported.string()}), 0);

    // From here on, every Operate call targets a fresh SQLite file, whichever backend the export
    // came from.
    database_ = folder_.Path("copy.db").string();
    ASSERT_EQ(Operate({"import", "--input", exported.string()}), 0);
    ASSERT_EQ(Operate({"import", "--input", exported.string()}), 0);  // again: no change
    std::string output;
    ASSERT_EQ(Operate({"links", "show", "off"}, &output), 0);
    // The disabled state and its reason survive the round trip on consecutive lines.
    EXPECT_NE(output.find("state:     disabled\nreason:    钓鱼"), std::string::npos) << output;
    ASSERT_EQ(Operate({"links", "show", "gone"}, &output), 0);
    EXPECT_NE(output.find("state:     deleted"), std::string::npos) << output;
    ShortdProcess copy(database_, folder_.Path("log2"));
    ASSERT_TRUE(copy.IsRunning());
    // An instance started on the copy honors the imported disable.
    EXPECT_EQ(SendRequest(HttpMethod::Get, copy.BaseUrl() + "/off").status, 410);
    EXPECT_EQ(SendRequest(HttpMethod::Get, copy.BaseUrl() + "/kept").status, 302);
    // The deleted alias "gone" is still reserved in the copy, so another address cannot take it.
    EXPECT_EQ(PostCreate(copy.BaseUrl(), "url=https%3A%2F%2Fexample.org%2F&alias=gone").status,
              409);
}

// The backend name becomes the suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(Backends, OperatorTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& backend) { return backend.param; });

// Checkpoints are the service's: an operator command copies nothing from the WAL into
// the database, neither after its own write nor when it closes the file last.
TEST(OperatorCommands, NeverCheckpoint) {
    TempFolder folder;
    const std::string database = folder.Path("links.db").string();
    // The first run creates the schema in a fresh file.
    ASSERT_EQ(RunShortd({"links", "list", "--db", database}), 0);  // makes the schema
    {
        // A WAL left behind with links in it, as a killed service leaves one.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        // These two settings keep this connection from checkpointing when it closes or as the WAL
        // grows, so the inserted row lives only in the -wal file.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_wal_autocheckpoint(db, 0);
        ASSERT_EQ(sqlite3_exec(db,
                               "INSERT INTO links (alias, long_url, generated, created_at)"
                               " VALUES ('kept', 'https://example.com/', 0, 1)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // The main file's bytes before any operator command runs.
    const std::string databaseBefore = ReadWholeFile(database);
    // Precondition: the WAL really holds the row.
    ASSERT_GT(std::filesystem::file_size(database + "-wal"), 0u);
    // Exit status 0 shows that the command found "kept", which exists only in the WAL.
    ASSERT_EQ(RunShortd({"links", "disable", "kept", "--db", database}), 0);
    ASSERT_EQ(RunShortd({"stats", "--db", database}), 0);
    EXPECT_TRUE(std::filesystem::exists(database + "-wal"));
    // The main file is byte-for-byte unchanged, so no command copied pages into it.
    EXPECT_TRUE(ReadWholeFile(database) == databaseBefore);
}

TEST(OperatorCommands, CommandLinesNotUnderstoodExitWithTwo) {
    TempFolder folder;
    const std::string database = folder.Path("links.db").string();
    // Each entry breaks one rule of the command line: a missing or unknown subcommand, a missing
    // alias, a zero or non-numeric limit, an unknown format, an option the command does not take,
    // or a reason that is not UTF-8.
    const std::vector<std::vector<std::string>> faulty = {
        {"links"},
        {"links", "rename", "a"},
        {"links", "show"},
        {"links", "disable", "--reason", "x"},
        {"links", "list", "--limit", "0"},
        {"links", "list", "--limit", "ten"},
        {"links", "list", "--format", "xml"},
        {"links", "show", "a", "--reason", "x"},
        {"links", "enable", "a", "--release"},
        {"stats", "--limit", "3"},
        {"links", "disable", "a", "--reason", "\xff"},  // not UTF-8
    };
    for (auto args : faulty) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        // `--db` is appended, so only the faulty part differs from a valid command.
        args.push_back("--db");
        args.push_back(database);
        EXPECT_EQ(RunShortd(args), 2);
    }
}

TEST(BlockList, RefusesCreatesAndRedirectsAndIsReadAgainOnHangup) {
    TempFolder folder;
    const auto blockFile = folder.Path("blocked");
    // The first line is a comment; the second is the only rule.
    std::ofstream(blockFile) << "# phishing\nevil.example\n";
    ShortdProcess service(folder.Path("links.db"), folder.Path("log"),
                          {"--block-list", blockFile.string()});
    ASSERT_TRUE(service.IsRunning());
    const std::string base = service.BaseUrl();

    // A subdomain of the blocked host is refused, and the message names the rule that matched.
    const HttpResult refused = PostCreate(base, "url=https%3A%2F%2Flogin.evil.example%2F");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.JsonText("message"), "该网址的主机已被屏蔽（规则：evil.example）");
    // bad.example is not blocked yet, so this link is created and redirects.
    ASSERT_EQ(PostCreate(base, "url=https%3A%2F%2Fbad.example%2Fx&alias=later").status, 200);
    EXPECT_EQ(SendRequest(HttpMethod::Get, base + "/later").status, 302);

    std::ofstream(blockFile) << "evil.example\nbad.example\n";
    service.Signal(SIGHUP);
    long status = 0;
    // The reload happens asynchronously, so the test polls up to 100 × 50 ms = 5 s for the
    // existing link to turn 410.
    for (int i = 0; i < 100 && status != 410; ++i) {
        std::this_thread::sleep_for(50ms);
        status = SendRequest(HttpMethod::Get, base + "/later").status;
    }
    EXPECT_EQ(status, 410);
    // New creates for the newly blocked host are refused too.
    EXPECT_EQ(PostCreate(base, "url=https%3A%2F%2Fbad.example%2Fy").status, 403);

    // A broken file on reload keeps the rules in force.
    std::ofstream(blockFile) << "https://not a host/\n";
    service.Signal(SIGHUP);
    // A refused reload is seen only in the service log.
    const auto refusedReload = [&] {
        return ReadWholeFile(folder.Path("log")).find("block list not reloaded") !=
               std::string::npos;
    };
    // The test polls for up to 200 × 20 ms = 4 s.
    for (int i = 0; i < 200 && !refusedReload(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(refusedReload());
    // The earlier rules are still in force after the failed reload.
    EXPECT_EQ(PostCreate(base, "url=https%3A%2F%2Fevil.example%2F").status, 403);
    EXPECT_EQ(service.Stop(), 0);
}

}  // namespace
}  // namespace brenvik::testing
