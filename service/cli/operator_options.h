#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "service/cli/option_table.h"

namespace brenvik {

// What an operator's command does: `links ACTION …`, or `stats`.
enum class OperatorAction { List, Show, Disable, Enable, Delete, Stats };

struct OperatorOptions {
    OperatorAction action = OperatorAction::List;
    std::string alias;     // all but list and stats act on one link
    std::string database;  // the default database unless --db names one
    std::size_t limit = 50;
    bool jsonLines = false;
    std::string reason;
    bool release = false;
};

using OperatorOptionRule = OptionRule<OperatorOptions, OperatorAction>;

// The options of `links` and `stats`.
std::span<const OperatorOptionRule> OperatorOptionRules();

// Reads the arguments after "links": the action, the alias it acts on (all but
// list), then options. Nothing, with `error` saying why, when they are not understood.
std::optional<OperatorOptions> ParseLinksCommand(std::span<const std::string_view> args,
                                                 std::string& error);

// Reads the arguments after "stats".
std::optional<OperatorOptions> ParseStatsCommand(std::span<const std::string_view> args,
                                                 std::string& error);

// Whether any argument, wherever it stands (an option's value too), is --help or -h.
bool AsksForOperatorHelp(std::span<const std::string_view> args);

std::string OperatorUsageText();

}  // namespace brenvik
