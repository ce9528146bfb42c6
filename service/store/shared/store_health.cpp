#include "service/store/shared/store_health.h"

#include <cstdio>

namespace brenvik {

void StoreHealth::NoteLost(const std::string& why) {
    lost_.store(true, std::memory_order_release);
    std::call_once(reported_, [&] {
        std::fprintf(stderr,
                     "brenvik-shortd: DATABASE LOST: %s. Creates are refused and /healthz "
                     "answers 503 until the service is restarted on a sound database.\n",
                     why.c_str());
        std::fflush(stderr);
    });
}

}  // namespace brenvik
