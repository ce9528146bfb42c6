#include "service/http/html_pages.h"

#include <string>
#include <utility>

#include "common/percent_encoding.h"
#include "common/utf8.h"
#include "service/http/html_escape.h"

namespace brenvik {

namespace {

// The most of a requested alias a page quotes back; the rest is left out, so that a
// caller cannot fill a page of ours with text of its choosing.
constexpr std::size_t kQuotedAliasCharacters = 64;

// An alias as a page may quote it: whole characters, at most kQuotedAliasCharacters of
// them, "…" marking a cut.
std::string QuotedAlias(std::string_view alias) {
    std::size_t end = 0;
    for (std::size_t characters = 0; end < alias.size() && characters < kQuotedAliasCharacters;
         ++characters) {
        if (!NextCodePoint(alias, end)) break;
    }
    return HtmlEscape(alias.substr(0, end)) + (end < alias.size() ? "…" : "");
}

// The long address as a Location value: bytes outside ASCII are percent-encoded, as
// a browser would do itself; the address was checked to hold no blanks or controls.
std::string LocationFor(std::string_view longUrl) {
    return PercentEncode(longUrl, [](unsigned char byte) { return byte < 0x80; });
}

}  // namespace

HttpReply HtmlPage(int status, std::string_view title, std::string_view bodyHtml) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>";
    html += title;
    html += "</title></head><body>\n";
    html += bodyHtml;
    html += "\n</body></html>\n";
    return {status, kHtmlType, std::move(html), {}};
}

HttpReply HomePage(std::string_view publicUrl) {
    const std::string createUrl = HtmlEscape(std::string(publicUrl) + "/create.php");
    return HtmlPage(
        200, "Brenvik 短网址服务",
        "<h1>Brenvik 短网址服务</h1>\n"
        "<p>这是一个可自行部署的短网址服务：它把长网址变成短网址，访问短网址时跳转到原来的网址。</"
        "p>\n"
        "<p>Brenvik 短网址工具向 <code>" +
            createUrl +
            "</code> 提交表单字段 <code>url</code>（长网址）和 <code>alias</code>"
            "（自定义短网址，可以留空），得到 JSON 格式的回复。</p>");
}

HttpReply NotFoundPage() { return HtmlPage(404, "404", "<p>找不到该页面</p>"); }

HttpReply GetOnlyPage() {
    HttpReply reply = HtmlPage(405, "405", "<p>只接受 GET 请求</p>");
    reply.headers.emplace_back("Allow", "GET, HEAD");
    return reply;
}

HttpReply RedirectPage(std::string_view longUrl) {
    HttpReply reply{302, kHtmlType, {}, {}};
    const std::string location = LocationFor(longUrl);
    const std::string shown = HtmlEscape(location);
    reply.body.reserve(2 * shown.size() + 20);
    reply.body.append("<a href=\"").append(shown).append("\">").append(shown).append("</a>\n");
    reply.headers.emplace_back("Location", location);
    reply.headers.emplace_back("Cache-Control", "private, max-age=60");
    return reply;
}

HttpReply BadAliasEscapePage() {
    return HtmlPage(400, "400", "<p>短网址格式错误（百分号编码无效）</p>");
}

HttpReply AliasNotFoundPage(std::string_view alias) {
    return HtmlPage(
        404, "404",
        "<h1>找不到短网址</h1>\n<p>“" + QuotedAlias(alias) + "” 不是本服务生成的短网址。</p>");
}

HttpReply GonePage(const Link& link) {
    if (link.state == LinkState::Deleted) {
        return HtmlPage(410, "410", "<h1>该短网址已被删除</h1>");
    }
    std::string body =
        "<h1>该短网址已被停用</h1>\n<p>“" + HtmlEscape(link.alias) + "” 已被本服务的管理员停用";
    body += link.stateReason.empty() ? "。" : "，原因：" + HtmlEscape(link.stateReason) + "。";
    body += "</p>";
    return HtmlPage(410, "410", body);
}

HttpReply BlockedLinkPage(std::string_view rule) {
    return HtmlPage(410, "410",
                    "<h1>该短网址已被停用</h1>\n<p>目标网址的主机已被屏蔽（规则：" +
                        HtmlEscape(rule) + "）。</p>");
}

HttpReply LinkUnreadablePage() {
    HttpReply reply = HtmlPage(503, "503", "<p>服务暂时无法读取短网址，请稍后再试</p>");
    reply.headers.emplace_back("Retry-After", "5");
    return reply;
}

}  // namespace brenvik
