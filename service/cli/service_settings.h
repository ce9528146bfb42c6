#pragma once

#include <optional>
#include <string>

#include "service/cli/service_options.h"
#include "service/http/http_server.h"
#include "service/http/shortening_service.h"

namespace brenvik {

// The HTTP server's settings from the command line. `warning` is set when
// --max-connections asks for more than the open-file limit allows and was lowered.
HttpServerSettings MakeServerSettings(const ServiceOptions& options, std::string& warning);

// The shortening service's settings once the server is bound to `port` (with port 0
// the public address is known only then). Nothing, with `error` saying why, when the
// public address cannot be used.
std::optional<ServiceSettings> MakeServiceSettings(const ServiceOptions& options, int port,
                                                   std::string& error);

}  // namespace brenvik
