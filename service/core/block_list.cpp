/*
 * Turns rule text into a set of host names and matches an address's host, then each of its parent
 * domains, against that set. Rules and addresses both go through ComparableHost, so they compare
 * in the same canonical spelling. Load reads a whole file and hands it to Parse, putting the path
 * before any error.
 */
#include "service/core/block_list.h"

#include <fstream>
#include <sstream>

#include "common/trimmed.h"
#include "service/url/web_address.h"
#include "service/url/web_host.h"

namespace brenvik {

namespace {}  // namespace

// Returns "" when the address does not split or its host does not normalize; Parse and Match both
// treat "" as unusable.
std::string ComparableHost(std::string_view url) {
    AddressParts parts;
    if (SplitWebAddress(url, parts) != AddressProblem::None) return {};
    const auto host = NormalizeWebHost(parts.host);
    return host ? host->canonical : std::string();
}

std::optional<BlockList> BlockList::Parse(std::string_view text, std::string& error) {
    BlockList list;
    // Counts every line, blank and comment lines included, so an error names the line as the file
    // numbers it.
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line with no newline is still read, and a trailing newline adds no empty line,
        // since the loop stops once the text is empty.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Text from the first "#" is dropped before trimming; the "\r" trims line ends of files
        // written with CRLF.
        line = Trimmed(line.substr(0, line.find('#')), " \t\r");
        if (line.empty()) continue;
        // Any run of leading "*." or "." is stripped, so "*.example.com", ".example.com" and
        // "*.*.example.com" are all the rule "example.com", which already covers every host under
        // it.
        while (line.starts_with("*.") || line.starts_with(".")) {
            line.remove_prefix(line.front() == '*' ? 2 : 1);
        }
        // Only a host (no scheme, port, path or user; colons only inside an IPv6 [ ]),
        // put through the same parser as the addresses it is compared with.
        const char* notInHost = line.starts_with('[') ? "/?#@\\ \t" : "/?#@:\\ \t";
        // A character from this set would give the wrapped address a path, user or port; inside
        // brackets colons are allowed for IPv6.
        const bool plainHost =
            !line.empty() && line.find_first_of(notInHost) == std::string_view::npos;
        const std::string host =
            plainHost ? ComparableHost("http://" + std::string(line) + "/") : std::string();
        if (host.empty()) {
            error =
                "line " + std::to_string(lineNumber) + ": not a host name: " + std::string(line);
            return std::nullopt;
        }
        // The same host written twice is kept once.
        list.rules_.insert(host);
    }
    return list;
}

std::optional<BlockList> BlockList::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto list = Parse(text.str(), error);
    if (!list) error = path + ": " + error;
    return list;
}

// With no rules the address is not parsed at all.
const std::string* BlockList::Match(std::string_view url) const {
    if (rules_.empty()) return nullptr;
    const std::string host = ComparableHost(url);
    if (host.empty()) return nullptr;
    // The host itself, then each parent domain.
    for (std::size_t start = 0; start < host.size();) {
        const auto found = rules_.find(host.substr(start));
        // Points into the set; it stays valid while this list lives unchanged.
        if (found != rules_.end()) return &*found;
        const std::size_t dot = host.find('.', start);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return nullptr;
}

}  // namespace brenvik
