/*
 * Keeps the subcommand table, picks the entry the first argument names, and builds the usage text
 * from the table and the option rules. FindSubcommand compares the first argument only with the
 * entries after the first; anything else, including no arguments at all, goes to the first entry
 * (serve) with every argument kept. UsageText writes one line for each entry that has help text,
 * then each option's usage with its placeholders filled in.
 */
#include "service/cli/subcommands.h"

#include "service/cli/database_location.h"
#include "service/cli/operator_commands.h"
#include "service/cli/service_commands.h"
#include "service/cli/service_options.h"

namespace brenvik {

namespace {

// Operator commands take no default port, so these adapters drop it to fit the shared `run`
// signature.
int Links(std::span<const std::string_view> args, int) { return RunLinksCommand(args); }
int Stats(std::span<const std::string_view> args, int) { return RunStatsCommand(args); }

// Order matters: entry 0 is what FindSubcommand falls back to, and stats has empty help, so
// UsageText gives it no line of its own.
constexpr Subcommand kSubcommands[] = {
    {.name = "serve",
     .help = "[options]          run the shortening service",
     .run = ServeCommand,
     .process = {.ignoreBrokenPipe = true}},
    {.name = "export", .help = "export [--db PATH] [--output FILE]", .run = ExportCommand},
    {.name = "import",
     .help = "import [--db PATH] [--input FILE]",
     .run = ImportCommand,
     .process = {.keepFreedMemory = true}},
    {.name = "links", .help = "links|stats ...   operator commands (links --help)", .run = Links},
    {.name = "stats", .help = "", .run = Stats},  // shown on the line of links
};

// Searches again from just past the inserted value, so a value that itself contains the
// placeholder is not replaced again and the loop ends; e.g. "{port}" at 10 replaced by "8080"
// resumes the search at 14.
void Substitute(std::string& text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

SubcommandLine FindSubcommand(std::span<const std::string_view> args) {
    if (!args.empty()) {
        // subspan(1) skips serve, so a first argument "serve" is never taken as its name and stays
        // among serve's arguments.
        for (const Subcommand& subcommand : Subcommands().subspan(1)) {
            if (subcommand.name == args[0]) return {subcommand, args.subspan(1)};
        }
    }
    // The fallback passes every argument, the first one included, since it named no subcommand.
    return {Subcommands()[0], args};
}

std::string UsageText(int defaultPort) {
    std::string text;
    for (const Subcommand& subcommand : Subcommands()) {
        if (subcommand.help.empty()) continue;
        // "usage: " and the indent are both seven characters wide, so every help text starts in
        // the same column.
        text += text.empty() ? "usage: brenvik-shortd " : "       brenvik-shortd ";
        text += subcommand.help;
        text += "\n";
    }
    text += "\n";
    // Options show "{port}" as the default port and "{database}" as the default database.
    for (const ServiceOptionRule& rule : ServiceOptionRules()) text += rule.usage;
    Substitute(text, "{port}", std::to_string(defaultPort));
    Substitute(text, "{database}", DefaultDatabasePath());
    return text +
           "\n"
           "export writes every link as one JSON object a line, then the closing line\n"
           "{\"links\":N}; import adds such lines all together or not at all (identical\n"
           "links already present are skipped), and nothing from input that does not end\n"
           "with a closing line counting the links before it (a file cut short).\n"
           "FILE \"-\" (the default) is standard output or input.\n";
}

}  // namespace brenvik
