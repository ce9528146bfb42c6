#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "automation/dispatch_object.h"

namespace brenvik {

// The object's own limits. The system sets none, so these keep a dead or
// endless server from holding the window for ever.
struct XmlHttpLimits {
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds totalTimeout{60'000};
    std::size_t maxBodyBytes = 16u << 20;
};

// The HTTP request object ("MSXML2.XMLHTTP", "Microsoft.XMLHTTP") over
// libcurl, sending every request under `limits` (the system's: the defaults).
std::shared_ptr<DispatchObject> MakeXmlHttpRequest(const XmlHttpLimits& limits = {});

}  // namespace brenvik
