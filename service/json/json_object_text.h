#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct json_t;

namespace brenvik {

// Builds one flat JSON object with jansson, members in the order they are added.
// The text is compact UTF-8, escaped the way the service has always written it, so
// that a reply also reads as a JavaScript literal: quote, backslash, \n, \r and \t
// as short escapes; other control characters, DEL, U+2028 and U+2029 as \u escapes
// with lower-case hex digits; everything else as it is. Invalid UTF-8 in a value
// becomes U+FFFD, one for each byte that starts no UTF-8 sequence.
class JsonObjectText {
public:
    JsonObjectText();
    ~JsonObjectText();
    JsonObjectText(const JsonObjectText&) = delete;
    JsonObjectText& operator=(const JsonObjectText&) = delete;

    // Names are the service's own plain ASCII words, taken as they are.
    JsonObjectText& Add(std::string_view name, std::string_view value);
    JsonObjectText& Add(std::string_view name, const char* value) {
        return Add(name, std::string_view(value));
    }
    JsonObjectText& Add(std::string_view name, bool value);
    JsonObjectText& Add(std::string_view name, std::int64_t value);

    // The finished object text, "{}" when nothing was added.
    std::string Finish() const;

private:
    void Set(std::string_view name, json_t* value);

    json_t* object_;
};

}  // namespace brenvik
