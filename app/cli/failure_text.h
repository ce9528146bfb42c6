#pragma once

#include "common/text.h"
#include "shortening/shorten_address.h"

namespace brenvik {

// One Chinese sentence saying which failure happened, for the command line
// (the window shows none). `serviceUrl` names the service; `tinyurl` is what
// the reply gave, quoted when it is no web address.
Text DescribeFailure(const ShortenCause& cause, const Text& serviceUrl, const Text& tinyurl);

}  // namespace brenvik
