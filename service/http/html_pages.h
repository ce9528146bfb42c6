#pragma once

#include <string_view>

#include "service/core/link.h"
#include "service/http/http_message.h"

namespace brenvik {

inline constexpr const char* kHtmlType = "text/html; charset=utf-8";

// A whole page of ours around `bodyHtml`, which must be escaped already.
HttpReply HtmlPage(int status, std::string_view title, std::string_view bodyHtml);

// What the service is and where the tool sends its forms.
HttpReply HomePage(std::string_view publicUrl);
HttpReply NotFoundPage();
// Any other method than GET or HEAD, outside the create path.
HttpReply GetOnlyPage();

// The answers to a short address: the redirect itself (a 302 to `longUrl`, with a
// link to it), or why there is none.
HttpReply RedirectPage(std::string_view longUrl);
HttpReply BadAliasEscapePage();
HttpReply AliasNotFoundPage(std::string_view alias);
HttpReply GonePage(const Link& link);
HttpReply BlockedLinkPage(std::string_view rule);
HttpReply LinkUnreadablePage();

}  // namespace brenvik
