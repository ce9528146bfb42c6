#pragma once

#include <vector>

#include "service/core/link_rules.h"
#include "service/http/listen_address.h"

namespace brenvik {

// The origins under which the service is reached at its listening address. On an
// unspecified address (0.0.0.0, ::) that is every address of every interface of this
// machine, as the system lists them at start.
// Note: addresses an interface gains later are not added.
std::vector<WebOrigin> ListeningOrigins(const ListenAddress& listening);

}  // namespace brenvik
