#pragma once

namespace brenvik {

// What a subcommand asks of the whole process. Made once, at start-up, before any
// thread starts or any database connection opens.
struct ProcessSettings {
    // A write to a peer that went away fails with EPIPE instead of ending the
    // process: a server outlives its clients. Commands writing to a pipe keep the
    // default, so that `export | head` ends the export.
    bool ignoreBrokenPipe = false;
    // Freed memory is kept for the next allocation instead of going back to the
    // kernel: for a short-lived process that allocates blocks all the way through.
    bool keepFreedMemory = false;
};

// Sets the SQLite library's options, then what `settings` asks.
void ApplyProcessSettings(const ProcessSettings& settings);

}  // namespace brenvik
