/*
 * Runs the brenvik-shorten command line as a child process and checks its exit status, stdout and
 * stderr. It runs against either a real shortd service started in a temporary folder or a
 * TestHttpServer giving canned replies. RunShorten passes the service address through
 * BRENVIK_SERVICE_URL and captures both streams through files, and FollowWithCurl asks curl where
 * a printed short address redirects. Exit status 0 goes with a printed short address, 1 with a
 * failure of the service or its reply, and 2 with bad usage or a refused custom name.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shortd_process.h"
#include "test_http_server.h"

extern char** environ;

namespace brenvik::testing {
namespace {

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs brenvik-shorten with `args`, pointed at `serviceUrl`, and collects what it prints.
CommandResult RunShorten(const TempFolder& folder, const std::string& serviceUrl,
                         std::vector<std::string> args) {
    // args is a copy, so the program path can be put in front as argv[0] without touching the
    // caller's list.
    args.insert(args.begin(), BRENVIK_SHORTEN_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child gets the test's whole environment, except that any inherited BRENVIK_SERVICE_URL
    // is replaced by serviceUrl; rfind at position 0 is a prefix test.
    std::vector<std::string> env = {"BRENVIK_SERVICE_URL=" + serviceUrl};
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("BRENVIK_SERVICE_URL=", 0) != 0) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto outPath = folder.Path("out"), errPath = folder.Path("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout and stderr go to files truncated on each run, so one folder serves many calls without
    // mixing their output.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    CommandResult result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // status stays -1 if spawning fails or the child ends by a signal, which no case expects.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    return result;
}

// What the curl command line sees when it asks for the short address.
std::string FollowWithCurl(const std::string& shortUrl) {
    const std::string command =
        "curl -s -o /dev/null -w '%{http_code} %{redirect_url}' '" + shortUrl + "'";
    std::string seen;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) seen += buffer;
        pclose(pipe);
    }
    return seen;
}

class ShortenCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own database and log in a fresh folder; the log later shows whether
        // any POST reached the service.
        service = std::make_unique<ShortdProcess>(folder.Path("links.db"), folder.Path("log"));
        ASSERT_TRUE(service->IsRunning());
        createUrl = service->BaseUrl() + "/create.php";
    }
    TempFolder folder;
    std::unique_ptr<ShortdProcess> service;
    std::string createUrl;
};

TEST_F(ShortenCommandTest, PrintsTheShortAddressThatRedirects) {
    const std::string longUrl = "https://example.com/docs?page=2&lang=zh#top";
    const CommandResult r = RunShorten(folder, createUrl, {longUrl});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.rfind(service->BaseUrl() + "/", 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.err, "短网址已生成\n");
    // Drops the trailing newline to get the address itself.
    const std::string shortUrl = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(FollowWithCurl(shortUrl), "302 " + longUrl);

    // The same address again gives the same short address back.
    const CommandResult again = RunShorten(folder, createUrl, {longUrl});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, r.out);
}

TEST_F(ShortenCommandTest, TakesAChineseCustomName) {
    const CommandResult r = RunShorten(folder, createUrl, {"http://example.org/", "短链"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The custom name appears in the printed short address percent-encoded as UTF-8.
    EXPECT_EQ(r.out, service->BaseUrl() + "/%E7%9F%AD%E9%93%BE\n");
    EXPECT_EQ(FollowWithCurl(r.out.substr(0, r.out.size() - 1)), "302 http://example.org/");
}

// Characters code page 936 lacks reach the service percent-encoded as UTF-8,
// so the link stores the address the user gave; those it holds go as they are.
TEST_F(ShortenCommandTest, AnAddressOutsideTheCodePageIsStoredWhole) {
    const CommandResult r = RunShorten(folder, createUrl, {"https://example.com/über/ก/😀"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string shortUrl = r.out.substr(0, r.out.size() - 1);
    const std::string alias = shortUrl.substr(shortUrl.rfind('/') + 1);
    const auto shown = folder.Path("shown");
    ASSERT_EQ(
        RunShortd({"links", "show", alias, "--db", folder.Path("links.db").string()}, {}, shown),
        0);
    // The stored address keeps ü as it is but holds the other two characters percent-encoded as
    // UTF-8, while the redirect curl reports has ü percent-encoded too.
    EXPECT_NE(ReadWholeFile(shown).find("https://example.com/über/%E0%B8%81/%F0%9F%98%80\n"),
              std::string::npos)
        << ReadWholeFile(shown);
    EXPECT_EQ(FollowWithCurl(shortUrl), "302 https://example.com/%C3%BCber/%E0%B8%81/%F0%9F%98%80");
}

// A custom name has no such form: it is refused before anything is sent.
TEST_F(ShortenCommandTest, ACustomNameOutsideTheCodePageIsRefusedBeforeSending) {
    for (const char* alias : {"ก", "a😀"}) {
        SCOPED_TRACE(alias);
        const CommandResult r = RunShorten(folder, createUrl, {"https://example.com/", alias});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("自定义短名含有 GBK"), std::string::npos) << r.err;
    }
    // No POST in the service log shows that each refusal came before any request was made.
    EXPECT_EQ(ReadWholeFile(folder.Path("log")).find("POST"), std::string::npos);
}

TEST_F(ShortenCommandTest, ARejectionPrintsTheServiceMessageAndFails) {
    const CommandResult r = RunShorten(folder, createUrl, {"javascript:alert(1)"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("http"), std::string::npos) << r.err;  // the message names the rule
}

TEST_F(ShortenCommandTest, NoServiceAndBadUsage) {
    // Stopping the service leaves the address unreachable, and the message must name that address.
    service->Stop();
    const CommandResult unreachable = RunShorten(folder, createUrl, {"https://example.com/"});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_EQ(unreachable.out, "");
    EXPECT_NE(unreachable.err.find(createUrl), std::string::npos) << unreachable.err;
    EXPECT_NE(unreachable.err.find("无法连接短网址服务"), std::string::npos) << unreachable.err;

    const CommandResult noArguments = RunShorten(folder, createUrl, {});
    EXPECT_EQ(noArguments.status, 2);
    EXPECT_NE(noArguments.err.find("usage: brenvik-shorten URL [ALIAS]"), std::string::npos);
    EXPECT_EQ(RunShorten(folder, createUrl, {"a", "b", "c"}).status, 2);
    // --help is not an error and exits 0, unlike missing or extra arguments.
    EXPECT_EQ(RunShorten(folder, createUrl, {"--help"}).status, 0);
}

// Each reply a service (or what stands in its way) may give, and what the
// command line makes of it: the exit status, stdout, and a part of stderr.
struct ReplyCase {
    const char* name;
    CannedResponse reply;
    int status;
    std::string out;
    std::string err;  // stderr holds this
};

TEST(ShortenCommandReplyTest, EveryFailureSaysWhy) {
    // Builds JSON nested depth objects deep: depth 3 gives {"a":{"a":{"a":1}}}.
    auto deep = [](int depth) {
        std::string body;
        for (int i = 0; i < depth; ++i) body += "{\"a\":";
        body += "1";
        return body + std::string(static_cast<std::size_t>(depth), '}');
    };
    // Each err is looked for as a substring of stderr, so a partial message is enough, and a
    // trailing newline in one checks that the line ends there.
    const ReplyCase cases[] = {
        {"a short address",
         {200, "{\"tinyurl\":\"https://s.example/k\",\"message\":\"短网址已生成\"}"},
         0,
         "https://s.example/k\n",
         "短网址已生成\n"},
        {"a proxy's html error page",
         {502,
          "<html><body><h1>502 Bad Gateway</h1></body></html>",
          {{"Content-Type", "text/html"}}},
         1,
         "",
         "短网址服务返回 HTTP 错误 502，回复不是 JSON\n"},
        {"html with status 200",
         {200, "<html>login</html>", {{"Content-Type", "text/html"}}},
         1,
         "",
         "短网址服务的回复不是 JSON"},
        {"an empty reply", {200, ""}, 1, "", "短网址服务的回复是空的\n"},
        {"json nested 9,000 deep", {200, deep(9000)}, 1, "", "嵌套过深（9000 层）"},
        {"json nested 100,000 deep", {200, deep(100000)}, 1, "", "嵌套过深（100000 层）"},
        {"a refusal: its message is the reason",
         {200, "{\"message\":\"该短网址已被占用\"}"},
         1,
         "",
         "该短网址已被占用\n"},
        {"neither member",
         {200, "{\"success\":false}"},
         1,
         "",
         "短网址服务的回复中没有短网址（\"tinyurl\"）\n"},
        {"a json array", {200, "[1,2]"}, 1, "", "没有短网址"},
        {"a short address that is no web address",
         {200, "{\"tinyurl\":\"javascript:alert(1)\",\"message\":\"ok\"}"},
         1,
         "",
         "ok\n短网址服务给出的短网址不是 http 或 https 地址：javascript:alert(1)\n"},
        {"escape sequences in both members",
         {200,
          "{\"tinyurl\":\"http://s/"
          "\\u001b]0;owned\\u0007\",\"message\":\"a\\u001b[2J\\rb\\u0085\"}"},
         1,
         "",
         "a\\x1B[2J\\x0Db?\n短网址服务给出的短网址不是 http 或 https "
         "地址：http://s/\\x1B]0;owned\\x07\n"},
        {"a control character in the message of a good reply",
         {200, "{\"tinyurl\":\"http://s/k\",\"message\":\"ok\\u001b[2J\"}"},
         0,
         "http://s/k\n",
         "ok\\x1B[2J\n"},
        {"a dropped connection", {200, "", {}, {}, false, true}, 1, "", "的通信中断"},
    };
    TempFolder folder;
    TestHttpServer server;
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.Respond(c.reply);
        const CommandResult r = RunShorten(folder, server.Url("/create.php"), {"https://e.com/"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // No reply, whatever it holds, may put an ESC or CR on stderr; the escape case expects
        // them shown as \x1B and \x0D instead.
        EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
        EXPECT_EQ(r.err.find('\r'), std::string::npos);
    }
}

}  // namespace
}  // namespace brenvik::testing
