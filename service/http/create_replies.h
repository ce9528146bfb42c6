#pragma once

#include <string_view>

#include "service/core/link_service.h"
#include "service/http/http_message.h"

namespace brenvik {

// The JSON replies at the create path: {"success", "tinyurl", "longurl", "alias",
// "message"}, the form the shortening tool reads.

// A create the HTTP layer refuses before the link rules see it (too large, too
// frequent, not a form); `alias` and `longUrl` as far as they were read.
HttpReply CreateRefusal(int status, std::string_view message, std::string_view alias = {},
                        std::string_view longUrl = {});
// The answer to a create the link rules decided on; `longUrl` as the form gave it.
HttpReply CreateReply(const CreateOutcome& outcome, std::string_view longUrl);
// Any other method than POST at the create path.
HttpReply CreatePostOnly();

}  // namespace brenvik
