/*
 * Marks the database lost and logs it once; later calls, whatever their reason, only set the flag
 * again.
 */
#include "service/store/shared/store_health.h"

namespace brenvik {

void StoreHealth::NoteLost(const std::string& why) {
    lost_.store(true, std::memory_order_release);
    std::call_once(reported_, [&] {
        events_.Line("brenvik-shortd: DATABASE LOST: " + why +
                     ". Creates are refused and /healthz answers 503 until the service is "
                     "restarted on a sound database.");
    });
}

}  // namespace brenvik
