#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace brenvik {

// Hosts whose addresses the service will not shorten or redirect to. Each rule is a
// host name; it matches that host and every host under it ("example.com" matches
// "www.example.com" too, not "badexample.com").
class BlockList {
public:
    // Reads a file of one rule a line; blank lines and text after "#" are ignored.
    // Empty, with `error` naming the line, when a rule is not a host name.
    static std::optional<BlockList> Load(const std::string& path, std::string& error);
    static std::optional<BlockList> Parse(std::string_view text, std::string& error);

    // The rule the address's host falls under, or nullptr; its cost grows with the
    // host's labels, not with the rules. Hosts compare in the one spelling a browser
    // resolves them by (see WebHost).
    const std::string* Match(std::string_view url) const;

    std::size_t size() const { return rules_.size(); }

private:
    std::unordered_set<std::string> rules_;
};

// The host of an http(s) address in the form the block list compares, or "" when
// the address cannot be parsed.
std::string ComparableHost(std::string_view url);

}  // namespace brenvik
