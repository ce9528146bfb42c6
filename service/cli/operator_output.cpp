/*
 * Formats links and store statistics for the operator's commands, as an aligned table, JSON lines,
 * one field per line, or plain counts, all written to the stream the caller gives. Text from the
 * store goes through TerminalText before printing, and the alias column's width is measured on
 * that printed form. Widths count UTF-8 characters, not bytes, so multi-byte aliases still line
 * up. Times print in UTC, to the second.
 */
#include "service/cli/operator_output.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>

#include "service/cli/terminal_text.h"
#include "service/json/link_json.h"

namespace brenvik {

namespace {

// Breaks seconds since the epoch into UTC and formats them as "YYYY-MM-DDTHH:MM:SSZ", so 0 gives
// "1970-01-01T00:00:00Z". The buffer holds that 20-character form and its terminator. If gmtime_r
// cannot break the value down, the result stays "?".
std::string UtcTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "?";
    if (gmtime_r(&time, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    return text;
}

// Display width, counting each character as one column (good enough for padding).
std::size_t Characters(std::string_view text) {
    std::size_t count = 0;
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so each character counts once:
    // "é" is two bytes and counts 1, "ab" counts 2.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string Padded(std::string text, std::size_t width) {
    const std::size_t have = Characters(text);
    // Appends spaces up to `width` characters. Text already that wide is returned as it is, never
    // cut.
    if (have < width) text.append(width - have, ' ');
    return text;
}

std::string JsonLine(const Link& link) { return LinkToJson(link) + "\n"; }

}  // namespace

void PrintLinkTable(std::FILE* out, const std::vector<Link>& links) {
    // Starts at 5, the width of the "ALIAS" header, and grows to the widest alias in the form the
    // rows print it.
    std::size_t aliasWidth = 5;
    for (const Link& link : links) {
        aliasWidth = std::max(aliasWidth, Characters(TerminalText(link.alias)));
    }
    // The header uses the rows' field widths. CREATED is 20 wide because UtcTime's text is 20
    // characters, and the address comes last and unpadded.
    std::fprintf(out, "%s  %-8s  %8s  %-20s  %s\n", Padded("ALIAS", aliasWidth).c_str(), "STATE",
                 "VISITS", "CREATED", "ADDRESS");
    for (const Link& link : links) {
        std::fprintf(out, "%s  %-8s  %8lld  %-20s  %s\n",
                     Padded(TerminalText(link.alias), aliasWidth).c_str(),
                     LinkStateName(link.state), static_cast<long long>(link.visits),
                     UtcTime(link.createdAt).c_str(), TerminalText(link.longUrl).c_str());
    }
}

void PrintLinkJsonLines(std::FILE* out, const std::vector<Link>& links) {
    // Each link becomes its own line; an empty list writes nothing.
    for (const Link& link : links) std::fputs(JsonLine(link).c_str(), out);
}

void PrintLinkDetails(std::FILE* out, const Link& link) {
    std::fprintf(out,
                 "alias:     %s\naddress:   %s\ngenerated: %s\ncreated:   %s\nvisits:    %lld\n"
                 "state:     %s\n",
                 TerminalText(link.alias).c_str(), TerminalText(link.longUrl).c_str(),
                 link.generated ? "yes" : "no", UtcTime(link.createdAt).c_str(),
                 static_cast<long long>(link.visits), LinkStateName(link.state));
    // The reason line appears only when the link has one, so a link without a reason prints six
    // lines.
    if (!link.stateReason.empty()) {
        std::fprintf(out, "reason:    %s\n", TerminalText(link.stateReason).c_str());
    }
}

void PrintStoreStats(std::FILE* out, const StoreStats& stats) {
    std::fprintf(out,
                 "links:                 %lld\nvisits:                %lld\n"
                 "links in the last day: %lld\n",
                 static_cast<long long>(stats.links), static_cast<long long>(stats.visits),
                 static_cast<long long>(stats.linksSince));
}

}  // namespace brenvik
