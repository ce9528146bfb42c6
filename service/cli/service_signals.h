#pragma once

#include <signal.h>

namespace brenvik {

// The signals the service answers: SIGTERM and SIGINT stop it, SIGHUP reads the
// block list again. They are blocked and taken one at a time by Wait, so no handler
// runs on whatever thread the kernel picks.
class ServiceSignals {
public:
    // Blocks the signals in the calling thread. Made before any thread starts, so
    // that every thread inherits the mask and none takes them.
    ServiceSignals();

    // Waits for the next of them; false when waiting failed.
    bool Wait(int& received);

private:
    sigset_t signals_;
};

}  // namespace brenvik
