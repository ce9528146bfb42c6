#include "service/cli/service_signals.h"

#include <pthread.h>

namespace brenvik {

ServiceSignals::ServiceSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGHUP);  // not a stop: reloads the block list
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

bool ServiceSignals::Wait(int& received) { return sigwait(&signals_, &received) == 0; }

}  // namespace brenvik
