/*
 * Splits an argument of the form "--name=value" at its first '='. Anything else, such as "-x=1" or
 * "--flag", stays whole, with no value.
 */
#include "service/cli/option_table.h"

namespace brenvik {

OptionArgument SplitOptionArgument(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    if (!argument.starts_with("--") || equals == std::string_view::npos) return {argument, {}};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

}  // namespace brenvik
