#include "service/cli/operator_options.h"

#include <limits>

#include "common/utf8.h"
#include "service/cli/database_location.h"

namespace brenvik {

namespace {

using enum OperatorAction;

struct LinksAction {
    std::string_view name;
    OperatorAction action;
    bool takesAlias;
    std::string_view usage;  // its line in the usage text, after the program's name
};

constexpr LinksAction kLinksActions[] = {
    {"list", List, false, "links list [--limit N] [--format table|jsonl]   newest first"},
    {"show", Show, true, "links show ALIAS"},
    {"disable", Disable, true, "links disable ALIAS [--reason TEXT]   answers 410 Gone"},
    {"enable", Enable, true, "links enable ALIAS"},
    {"delete", Delete, true, "links delete ALIAS [--release]"},
};

std::string StoreDatabase(OperatorOptions& options, std::string_view value) {
    options.database = value;
    return {};
}

std::string StoreLimit(OperatorOptions& options, std::string_view value) {
    const auto limit = ReadNumber<std::size_t>(value, 1, std::numeric_limits<std::size_t>::max());
    if (!limit) return "expected a positive number";
    options.limit = *limit;
    return {};
}

std::string StoreFormat(OperatorOptions& options, std::string_view value) {
    if (value != "table" && value != "jsonl") return "expected table or jsonl";
    options.jsonLines = value == "jsonl";
    return {};
}

std::string StoreReason(OperatorOptions& options, std::string_view value) {
    if (!IsValidUtf8(value)) return "expected UTF-8 text";
    options.reason = value;
    return {};
}

std::string SetRelease(OperatorOptions& options, std::string_view) {
    options.release = true;
    return {};
}

// The usage text shows them in the lines of the actions above.
constexpr OperatorOptionRule kRules[] = {
    {.name = "--db",
     .kind = OptionKind::Value,
     .commands = {List, Show, Disable, Enable, Delete, Stats},
     .store = StoreDatabase},
    {.name = "--limit", .kind = OptionKind::Value, .commands = {List}, .store = StoreLimit},
    {.name = "--format", .kind = OptionKind::Value, .commands = {List}, .store = StoreFormat},
    {.name = "--reason", .kind = OptionKind::Value, .commands = {Disable}, .store = StoreReason},
    {.name = "--release", .kind = OptionKind::Flag, .commands = {Delete}, .store = SetRelease},
};

// The options after the action and its alias; the default database unless one is named.
std::optional<OperatorOptions> ReadRest(OperatorOptions options,
                                        std::span<const std::string_view> args,
                                        std::string& error) {
    error = ReadOptions(OperatorOptionRules(), {}, options.action, args, options).error;
    if (!error.empty()) return std::nullopt;
    if (options.database.empty()) options.database = DefaultDatabasePath();
    return options;
}

}  // namespace

std::span<const OperatorOptionRule> OperatorOptionRules() { return kRules; }

std::optional<OperatorOptions> ParseLinksCommand(std::span<const std::string_view> args,
                                                 std::string& error) {
    if (args.empty()) {
        error = "links needs an action: list, show, disable, enable or delete";
        return std::nullopt;
    }
    const LinksAction* named = nullptr;
    for (const LinksAction& action : kLinksActions) {
        if (action.name == args[0]) named = &action;
    }
    if (named == nullptr) {
        error = "unknown action " + std::string(args[0]);
        return std::nullopt;
    }
    OperatorOptions options;
    options.action = named->action;
    args = args.subspan(1);
    if (named->takesAlias) {
        if (args.empty() || args[0].starts_with("--")) {
            error = "links " + std::string(named->name) + " needs an alias";
            return std::nullopt;
        }
        options.alias = args[0];
        args = args.subspan(1);
    }
    return ReadRest(std::move(options), args, error);
}

std::optional<OperatorOptions> ParseStatsCommand(std::span<const std::string_view> args,
                                                 std::string& error) {
    OperatorOptions options;
    options.action = Stats;
    return ReadRest(std::move(options), args, error);
}

bool AsksForOperatorHelp(std::span<const std::string_view> args) {
    for (const std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

std::string OperatorUsageText() {
    std::string text;
    for (const LinksAction& action : kLinksActions) {
        text += text.empty() ? "usage: brenvik-shortd " : "       brenvik-shortd ";
        text += action.usage;
        text += "\n";
    }
    return text +
           "       brenvik-shortd stats\n"
           "\n"
           "Each takes --db PATH|URI like the service. A deleted alias is never handed out\n"
           "again; --release frees a custom one (a generated alias is never released).\n";
}

}  // namespace brenvik
