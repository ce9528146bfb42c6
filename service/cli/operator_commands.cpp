#include "service/cli/operator_commands.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>

#include "common/utf8_validation.h"
#include "service/cli/service_options.h"
#include "service/cli/terminal_text.h"
#include "service/core/event_log.h"
#include "service/json/json_writer.h"
#include "service/store/link_store_factory.h"

namespace brenvik {

namespace {

constexpr std::size_t kDefaultListLimit = 50;
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

struct OperatorOptions {
    std::string action;  // list, show, disable, enable, delete, stats
    std::string alias;
    std::string database;
    std::size_t limit = kDefaultListLimit;
    bool jsonLines = false;
    std::string reason;
    bool release = false;
};

std::string UtcTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "?";
    if (gmtime_r(&time, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    return text;
}

// Display width, counting each character as one column (good enough for padding).
std::size_t Characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string Padded(std::string text, std::size_t width) {
    const std::size_t have = Characters(text);
    if (have < width) text.append(width - have, ' ');
    return text;
}

std::string JsonLine(const Link& link) {
    return JsonObjectWriter()
               .Add("alias", link.alias)
               .Add("longurl", link.longUrl)
               .Add("generated", link.generated)
               .Add("created", link.createdAt)
               .Add("visits", link.visits)
               .Add("state", LinkStateName(link.state))
               .Add("reason", link.stateReason)
               .Finish() +
           "\n";
}

std::optional<OperatorOptions> Parse(std::span<const std::string_view> args, std::string& error) {
    OperatorOptions options;
    std::size_t next = 0;
    if (args[next] == "stats") {
        options.action = "stats";
        ++next;
    } else {
        ++next;  // "links"
        if (next >= args.size()) {
            error = "links needs an action: list, show, disable, enable or delete";
            return std::nullopt;
        }
        options.action = args[next++];
        if (options.action != "list" && options.action != "show" && options.action != "disable" &&
            options.action != "enable" && options.action != "delete") {
            error = "unknown action " + options.action;
            return std::nullopt;
        }
        if (options.action != "list") {
            if (next >= args.size() || args[next].starts_with("--")) {
                error = "links " + options.action + " needs an alias";
                return std::nullopt;
            }
            options.alias = args[next++];
        }
    }
    for (; next < args.size(); ++next) {
        const OptionArgument argument = SplitOptionArgument(args[next]);
        const std::string_view name = argument.name;
        std::optional<std::string_view> value = argument.value;
        if (name == "--release" && options.action == "delete" && !value) {
            options.release = true;
            continue;
        }
        const bool known = name == "--db" || (name == "--limit" && options.action == "list") ||
                           (name == "--format" && options.action == "list") ||
                           (name == "--reason" && options.action == "disable");
        if (!known) {
            error = "unknown argument " + std::string(args[next]);
            return std::nullopt;
        }
        if (!value) {
            if (next + 1 >= args.size()) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            value = args[++next];
        }
        if (name == "--db") {
            options.database = *value;
        } else if (name == "--limit") {
            std::size_t limit = 0;
            const auto [end, problem] =
                std::from_chars(value->data(), value->data() + value->size(), limit);
            if (problem != std::errc{} || end != value->data() + value->size() || limit == 0) {
                error = "--limit: expected a positive number";
                return std::nullopt;
            }
            options.limit = limit;
        } else if (name == "--format") {
            if (*value != "table" && *value != "jsonl") {
                error = "--format: expected table or jsonl";
                return std::nullopt;
            }
            options.jsonLines = *value == "jsonl";
        } else {
            if (!IsValidUtf8(*value)) {
                error = "--reason: expected UTF-8 text";
                return std::nullopt;
            }
            options.reason = *value;
        }
    }
    if (options.database.empty()) options.database = DefaultDatabasePath();
    return options;
}

int List(AdminStore& store, const OperatorOptions& options) {
    std::vector<Link> links;
    if (!store.ForNewestLinks(options.limit, [&](const Link& link) { links.push_back(link); })) {
        std::fputs("brenvik-shortd: cannot read the links\n", stderr);
        return 1;
    }
    if (options.jsonLines) {
        for (const Link& link : links) std::fputs(JsonLine(link).c_str(), stdout);
        return 0;
    }
    std::size_t aliasWidth = 5;
    for (const Link& link : links) {
        aliasWidth = std::max(aliasWidth, Characters(TerminalText(link.alias)));
    }
    std::printf("%s  %-8s  %8s  %-20s  %s\n", Padded("ALIAS", aliasWidth).c_str(), "STATE",
                "VISITS", "CREATED", "ADDRESS");
    for (const Link& link : links) {
        std::printf("%s  %-8s  %8lld  %-20s  %s\n",
                    Padded(TerminalText(link.alias), aliasWidth).c_str(), LinkStateName(link.state),
                    static_cast<long long>(link.visits), UtcTime(link.createdAt).c_str(),
                    TerminalText(link.longUrl).c_str());
    }
    return 0;
}

int Show(AdminStore& store, const OperatorOptions& options) {
    const LookupResult found = store.FindByAlias(options.alias);
    if (found.status == LookupStatus::Failed) {
        std::fputs("brenvik-shortd: cannot read the link\n", stderr);
        return 1;
    }
    if (found.status == LookupStatus::NotFound) {
        std::fprintf(stderr, "brenvik-shortd: no link %s\n", TerminalText(options.alias).c_str());
        return 1;
    }
    const Link& link = found.link;
    std::printf(
        "alias:     %s\naddress:   %s\ngenerated: %s\ncreated:   %s\nvisits:    %lld\n"
        "state:     %s\n",
        TerminalText(link.alias).c_str(), TerminalText(link.longUrl).c_str(),
        link.generated ? "yes" : "no", UtcTime(link.createdAt).c_str(),
        static_cast<long long>(link.visits), LinkStateName(link.state));
    if (!link.stateReason.empty())
        std::printf("reason:    %s\n", TerminalText(link.stateReason).c_str());
    return 0;
}

int Change(AdminStore& store, const OperatorOptions& options) {
    LinkState state = LinkState::Active;
    if (options.action == "disable") state = LinkState::Disabled;
    if (options.action == "delete") state = LinkState::Deleted;
    const std::string alias = TerminalText(options.alias);
    ChangeOutcome outcome = store.SetState(options.alias, state, options.reason);
    // Deleting with --release also frees the alias of a link deleted earlier.
    if (options.release && outcome == ChangeOutcome::NotFound) outcome = ChangeOutcome::Changed;
    if (options.release && outcome == ChangeOutcome::Changed) {
        outcome = store.Release(options.alias);
    }
    switch (outcome) {
        case ChangeOutcome::Changed:
            std::printf("%s: %s%s\n", alias.c_str(), LinkStateName(state),
                        options.release ? ", alias released" : "");
            return 0;
        case ChangeOutcome::NotFound:
            std::fprintf(stderr, "brenvik-shortd: no link %s%s\n", alias.c_str(),
                         options.action == "delete" ? "" : " (or it was deleted)");
            return 1;
        case ChangeOutcome::NotAllowed:
            std::fprintf(stderr,
                         "brenvik-shortd: %s was generated by the service; generated aliases "
                         "are never handed out again, so it stays deleted but not released\n",
                         alias.c_str());
            return 1;
        case ChangeOutcome::Failed: break;
    }
    std::fputs("brenvik-shortd: cannot change the link\n", stderr);
    return 1;
}

int Stats(AdminStore& store) {
    const StoreStats stats =
        store.Stats(static_cast<std::int64_t>(std::time(nullptr)) - kSecondsPerDay);
    if (!stats.ok) {
        std::fputs("brenvik-shortd: cannot read the links\n", stderr);
        return 1;
    }
    std::printf(
        "links:                 %lld\nvisits:                %lld\n"
        "links in the last day: %lld\n",
        static_cast<long long>(stats.links), static_cast<long long>(stats.visits),
        static_cast<long long>(stats.linksSince));
    return 0;
}

}  // namespace

bool IsOperatorCommand(std::span<const std::string_view> args) {
    return !args.empty() && (args[0] == "links" || args[0] == "stats");
}

std::string OperatorUsageText() {
    return "usage: brenvik-shortd links list [--limit N] [--format table|jsonl]   newest first\n"
           "       brenvik-shortd links show ALIAS\n"
           "       brenvik-shortd links disable ALIAS [--reason TEXT]   answers 410 Gone\n"
           "       brenvik-shortd links enable ALIAS\n"
           "       brenvik-shortd links delete ALIAS [--release]\n"
           "       brenvik-shortd stats\n"
           "\n"
           "Each takes --db PATH|URI like the service. A deleted alias is never handed out\n"
           "again; --release frees a custom one (a generated alias is never released).\n";
}

int RunOperatorCommand(std::span<const std::string_view> args) {
    for (const std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(OperatorUsageText().c_str(), stdout);
            return 0;
        }
    }
    std::string error;
    const auto options = Parse(args, error);
    if (!options) {
        std::fprintf(stderr, "brenvik-shortd: %s\n\n%s", error.c_str(),
                     OperatorUsageText().c_str());
        return 2;
    }
    // Checkpoints are the running service's business: an operator command's would
    // only collide with them ("database is locked").
    StreamEventLog events(stderr);
    auto store = OpenLinkStore(options->database, events, error, {.checkpoints = false});
    if (!store) {
        std::fprintf(stderr, "brenvik-shortd: cannot open the database: %s\n", error.c_str());
        return 1;
    }
    if (options->action == "list") return List(*store, *options);
    if (options->action == "show") return Show(*store, *options);
    if (options->action == "stats") return Stats(*store);
    return Change(*store, *options);
}

}  // namespace brenvik
