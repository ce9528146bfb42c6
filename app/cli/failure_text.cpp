/*
 * Turns a shortening failure into one Chinese sentence for the command line. For connection,
 * timeout and transfer failures it appends the request object's error code in hexadecimal and,
 * when there is one, its description. For an HTTP error it gives the status number, and for a
 * non-web address it quotes the reply's tinyurl.
 */
#include "app/cli/failure_text.h"

#include <cstdio>
#include <string>

#include "common/code_page.h"
#include "common/text_helpers.h"

namespace brenvik {
namespace {

Text U(const char* utf8) { return Text::FromUtf8(utf8); }

// The digits come from std::to_string, so a negative value keeps its minus sign.
Text Number(long long value) { return Text(std::string_view(std::to_string(value))); }

// "（错误 0x80072EFD：描述）": the request object's code and its own words.
Text ErrorDetail(const CallError& error) {
    char code[16];
    // The code is cast to unsigned, so a code with the high bit set prints as eight hex digits,
    // such as 0x80072EFD, rather than as a negative number.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(error.code));
    Text detail = Join(U("（错误 "), code);
    // Without a description the detail closes right after the code, as （错误 0x80072EFD）.
    if (!error.description.empty())
        detail = Join(detail, U("："), UnicodeToText(error.description));
    return Join(detail, U("）"));
}

}  // namespace

Text DescribeFailure(const ShortenCause& cause, const Text& serviceUrl, const Text& tinyurl) {
    switch (cause.failure) {
        case ShortenFailure::NoRequestObject: return U("系统不支持操作");
        case ShortenFailure::ServiceUnreachable:
            return Join(U("无法连接短网址服务 "), serviceUrl, U("：连接被拒绝或找不到主机"),
                        ErrorDetail(cause.error));
        case ShortenFailure::TimedOut:
            return Join(U("短网址服务 "), serviceUrl, U(" 响应超时"), ErrorDetail(cause.error));
        case ShortenFailure::TransferFailed:
            return Join(U("与短网址服务 "), serviceUrl, U(" 的通信中断"), ErrorDetail(cause.error));
        case ShortenFailure::HttpError:
            // Only the status number is reported here; no error detail from the request object is
            // added.
            return Join(U("短网址服务返回 HTTP 错误 "), Number(cause.httpStatus),
                        U("，回复不是 JSON"));
        case ShortenFailure::EmptyReply: return U("短网址服务的回复是空的");
        case ShortenFailure::NotJson:
            return U("短网址服务的回复不是 JSON（也许是代理服务器的错误页）");
        case ShortenFailure::NestedTooDeep:
            return Join(U("短网址服务的回复嵌套过深（"), Number(cause.depth), U(" 层），无法读取"));
        case ShortenFailure::NoShortAddress:
            return U("短网址服务的回复中没有短网址（\"tinyurl\"）");
        case ShortenFailure::NotWebAddress:
            return Join(U("短网址服务给出的短网址不是 http 或 https 地址："), tinyurl);
    }
    // Reached only for a value outside the enumeration, and then the sentence is empty.
    return Text();
}

}  // namespace brenvik
