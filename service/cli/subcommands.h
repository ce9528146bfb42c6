#pragma once

// service/cli: brenvik-shortd's command line; it may use every other folder.

#include <span>
#include <string>
#include <string_view>

#include "service/cli/process_settings.h"

namespace brenvik {

// One of brenvik-shortd's subcommands.
struct Subcommand {
    std::string_view name;
    // Its line in the usage text, after the program's name; "" when another
    // subcommand's line covers it.
    std::string_view help;
    // Reads the arguments after its name and runs; returns the exit status.
    // `defaultPort` is the port the service listens on unless told otherwise.
    int (*run)(std::span<const std::string_view> args, int defaultPort) = nullptr;
    // What it asks of the whole process, made before it runs.
    ProcessSettings process = {};
};

// Every subcommand, serve first: serve runs when the first argument names none of
// the others.
// Note: serve's name is never typed; "brenvik-shortd serve" is an unknown argument.
std::span<const Subcommand> Subcommands();

// The subcommand the arguments after the program's name ask for, and the arguments
// after its name.
struct SubcommandLine {
    const Subcommand& subcommand;
    std::span<const std::string_view> args;
};
SubcommandLine FindSubcommand(std::span<const std::string_view> args);

// The program's usage text: the subcommands, then the options of serve, export and
// import.
std::string UsageText(int defaultPort);

}  // namespace brenvik
