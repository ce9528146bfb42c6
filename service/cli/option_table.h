#pragma once

#include <charconv>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenvik {

// One command-line argument: "--name=value" as its name and value, any other
// argument as a name alone.
struct OptionArgument {
    std::string_view name;
    std::optional<std::string_view> value;
};
OptionArgument SplitOptionArgument(std::string_view argument);

// The whole of `text` as a decimal number from `smallest` to `largest`.
template <typename Number>
std::optional<Number> ReadNumber(std::string_view text, Number smallest, Number largest) {
    Number value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc{} || end != text.data() + text.size() || value < smallest ||
        value > largest) {
        return std::nullopt;
    }
    return value;
}

// Some values of an enum of commands (fewer than 32 of them).
template <typename Command>
class CommandSet {
public:
    constexpr CommandSet(std::initializer_list<Command> commands) {
        for (const Command command : commands) bits_ |= 1u << static_cast<unsigned>(command);
    }
    constexpr bool Has(Command command) const {
        return ((bits_ >> static_cast<unsigned>(command)) & 1u) != 0;
    }

private:
    unsigned bits_ = 0;
};

enum class OptionKind {
    Flag,   // stands alone
    Value,  // "--name VALUE" or "--name=VALUE"
    Help,   // asks for the usage text; nothing after it is read
};

// One option of a command line, read into `Options` for the commands it belongs to.
template <typename Options, typename Command>
struct OptionRule {
    std::string_view name;
    OptionKind kind;
    CommandSet<Command> commands;
    // Keeps `value` ("" for a flag) in `options`; returns why it is refused, "" when
    // it is taken.
    std::string (*store)(Options& options, std::string_view value) = nullptr;
    // Its lines in the usage text, "" when the text shows it elsewhere.
    std::string_view usage = {};
};

// How one command line reads arguments the rules leave unexplained.
struct OptionGrammar {
    // An argument no rule of the command names is read like an option with a value and
    // refused after it; otherwise it is refused as it stands.
    // Note: so "--foo bar" is then refused as "unknown argument bar".
    bool unknownTakesValue = false;
    // "--flag=anything" is the flag, its value ignored; otherwise it is unknown.
    bool flagIgnoresValue = false;
};

struct OptionsRead {
    std::string error;  // empty when every argument was understood
    bool help = false;  // an option of kind Help was met
};

// Reads `args` for `command` into `options`, rule by rule, stopping at the first
// argument not understood.
template <typename Options, typename Command>
OptionsRead ReadOptions(std::span<const OptionRule<Options, Command>> rules, OptionGrammar grammar,
                        Command command, std::span<const std::string_view> args, Options& options) {
    OptionsRead read;
    for (std::size_t next = 0; next < args.size(); ++next) {
        const auto [name, attached] = SplitOptionArgument(args[next]);
        std::optional<std::string_view> value = attached;
        const OptionRule<Options, Command>* rule = nullptr;
        for (const auto& candidate : rules) {
            if (candidate.name == name) {
                rule = &candidate;
                break;
            }
        }
        if (rule != nullptr && rule->kind == OptionKind::Flag && value &&
            !grammar.flagIgnoresValue) {
            rule = nullptr;
        }
        const bool known = rule != nullptr && rule->commands.Has(command);
        if (!known && !grammar.unknownTakesValue) {
            read.error = "unknown argument " + std::string(args[next]);
            return read;
        }
        if (known && rule->kind == OptionKind::Help) {
            read.help = true;
            return read;
        }
        const bool takesValue = rule == nullptr || rule->kind == OptionKind::Value;
        if (takesValue && !value) {
            if (next + 1 >= args.size()) {
                read.error = std::string(name) + " needs a value";
                return read;
            }
            value = args[++next];
        }
        if (!known) {
            read.error = "unknown argument " + std::string(args[next]);
            return read;
        }
        const std::string problem = rule->store(options, takesValue ? *value : "");
        if (!problem.empty()) {
            read.error = std::string(name) + ": " + problem;
            return read;
        }
    }
    return read;
}

}  // namespace brenvik
