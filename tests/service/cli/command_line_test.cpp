// The command line: the option tables, what they read and what the usage texts show.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/cli/file_limit.h"
#include "service/cli/operator_options.h"
#include "service/cli/service_options.h"
#include "service/cli/subcommands.h"

namespace brenvik {
namespace {

// The service's options as the program reads them, "export" first naming that
// subcommand.
ParsedOptions ParseCommandLine(std::span<const std::string_view> args) {
    if (!args.empty() && args[0] == "export") {
        return ParseServiceOptions(ServiceCommand::Export, args.subspan(1), 8731);
    }
    return ParseServiceOptions(ServiceCommand::Serve, args, 8731);
}

TEST(ParseServiceOptions, ConnectionLimits) {
    struct Case {
        std::vector<std::string_view> args;
        bool ok;
        unsigned receiveTimeout;
        unsigned perAddress;
    };
    const std::vector<Case> cases = {
        {{}, true, 15, 64},
        {{"--receive-timeout", "2", "--connections-per-address", "8"}, true, 2, 8},
        {{"--connections-per-address=0"}, true, 15, 0},
        {{"--receive-timeout", "0"}, false, 0, 0},
        {{"--receive-timeout", "3601"}, false, 0, 0},
        {{"--connections-per-address", "-1"}, false, 0, 0},
        {{"--connections-per-address", "x"}, false, 0, 0},
        {{"export", "--receive-timeout", "2"}, false, 0, 0},
        {{"--max-connections", "100"}, true, 15, 64},
        {{"--max-connections", "7"}, false, 0, 0},
        {{"export", "--max-connections", "100"}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParsedOptions parsed = ParseCommandLine(c.args);
        EXPECT_EQ(parsed.error.empty(), c.ok) << parsed.error;
        if (c.ok) {
            EXPECT_EQ(parsed.options.receiveTimeoutSeconds, c.receiveTimeout);
            EXPECT_EQ(parsed.options.connectionsPerAddress, c.perAddress);
        }
    }
}

TEST(ConnectionsWithinFileLimit, LeaveRoomForTheServicesOwnDescriptors) {
    const struct {
        std::uint64_t openFiles;
        unsigned connections;
    } cases[] = {{65536, 65280}, {1024, 768}, {512, 256}, {300, 150}, {10, 8}, {0, 8}};
    for (const auto& [openFiles, connections] : cases) {
        SCOPED_TRACE(openFiles);
        EXPECT_EQ(ConnectionsWithinFileLimit(openFiles), connections);
    }
}

TEST(ParseServiceOptions, PublicUrlIsAnOriginWithAnOptionalPathOnly) {
    const struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://sho.rt", true},
        {"http://sho.rt:8080/", true},
        {"https://sho.rt/s/", true},
        {"https://[2001:db8::1]/x%20y", true},
        {"https://user:pass@sho.rt", false},
        {"https://user@sho.rt/", false},
        {"https://sho.rt/<script>alert(1)</script>", false},
        {"https://sho.rt/\"onmouseover=x", false},
        {"https://sho.rt/a b", false},
        {"https://sho.rt/?q=1", false},
        {"https://sho.rt/#top", false},
        {"https://sho.rt/%zz", false},
        {"https://sho.rt/%4", false},
        {"https://sho.rt/\xE4\xB8\xAD", false},
        {"ftp://sho.rt/", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://sho.rt:99999/", false},
    };
    for (const auto& [url, ok] : cases) {
        SCOPED_TRACE(url);
        const std::vector<std::string_view> args = {"--public-url", url};
        const ParsedOptions parsed = ParseCommandLine(args);
        EXPECT_EQ(parsed.error.empty(), ok) << parsed.error;
    }
}

TEST(ParseServiceOptions, DatabaseConnections) {
    struct Case {
        std::vector<std::string_view> args;
        std::optional<unsigned> connections;  // none: refused
    };
    const std::vector<Case> cases = {
        {{}, 16u},
        {{"--db-connections", "4"}, 4u},
        {{"--db-connections=1000"}, 1000u},
        {{"--db-connections", "0"}, std::nullopt},
        {{"--db-connections", "1001"}, std::nullopt},
        {{"--db-connections", "four"}, std::nullopt},
        {{"export", "--db-connections", "4"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParsedOptions parsed = ParseCommandLine(c.args);
        EXPECT_EQ(parsed.error.empty(), c.connections.has_value()) << parsed.error;
        if (c.connections) {
            EXPECT_EQ(parsed.options.databaseConnections, *c.connections);
        }
    }
}

// The option names ("--name") a usage text shows.
std::set<std::string> OptionNames(std::string_view text) {
    std::set<std::string> names;
    for (std::size_t at = text.find("--"); at != std::string_view::npos;
         at = text.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < text.size() &&
               (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
            ++end;
        }
        names.emplace(text.substr(at, end - at));
        at = end - 2;
    }
    return names;
}

// Whether some action of `links`, or `stats`, takes the option `name` (alone: a flag
// is then taken, and an option with a value says it needs one).
bool SomeOperatorCommandReads(const std::string& name) {
    const std::vector<std::vector<std::string_view>> commandLines = {
        {"list", name},        {"show", "a", name},   {"disable", "a", name},
        {"enable", "a", name}, {"delete", "a", name},
    };
    std::string error;
    for (const auto& args : commandLines) {
        if (ParseLinksCommand(args, error) || !error.starts_with("unknown argument")) return true;
    }
    const std::vector<std::string_view> stats = {name};
    return ParseStatsCommand(stats, error) || !error.starts_with("unknown argument");
}

// Whether serve, export or import takes the option `name` (with a value after it:
// a flag then leaves the value unexplained, a name no command knows takes it).
bool SomeServiceCommandReads(const std::string& name) {
    const std::vector<std::string_view> args = {name, "x"};
    for (const ServiceCommand command :
         {ServiceCommand::Serve, ServiceCommand::Export, ServiceCommand::Import}) {
        if (!ParseServiceOptions(command, args, 8731).error.starts_with("unknown argument")) {
            return true;
        }
    }
    return false;
}

// An option added to a table without its usage line, or a usage line naming an
// option no table reads, fails here.
TEST(CommandLineTables, EveryOptionShownIsReadAndEveryOptionReadIsShown) {
    const std::set<std::string> serviceShown = OptionNames(UsageText(8731));
    const std::set<std::string> operatorShown = OptionNames(OperatorUsageText());
    ASSERT_TRUE(serviceShown.contains("--listen"));
    ASSERT_TRUE(operatorShown.contains("--limit"));
    for (const std::string& name : serviceShown) {
        EXPECT_TRUE(SomeServiceCommandReads(name)) << name;
    }
    for (const std::string& name : operatorShown) {
        EXPECT_TRUE(SomeOperatorCommandReads(name)) << name;
    }
    for (const ServiceOptionRule& rule : ServiceOptionRules()) {
        if (rule.kind == OptionKind::Help) continue;
        EXPECT_TRUE(serviceShown.contains(std::string(rule.name))) << rule.name;
        EXPECT_NE(rule.store, nullptr) << rule.name;
    }
    for (const OperatorOptionRule& rule : OperatorOptionRules()) {
        EXPECT_TRUE(operatorShown.contains(std::string(rule.name))) << rule.name;
        EXPECT_NE(rule.store, nullptr) << rule.name;
    }
}

}  // namespace
}  // namespace brenvik
