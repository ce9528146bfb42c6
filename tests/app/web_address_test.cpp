// Which texts of 编辑框3 Open hands to the shell, and in what form.

#include "app/web_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brenvik {
namespace {

struct Row {
    const char* text;
    const char* opened;  // nullptr: nothing goes to the shell
};

constexpr Row kRows[] = {
    // Web addresses, trimmed of the white space around them.
    {"https://example.com/x", "https://example.com/x"},
    {"http://t.example/abc?q=1&r=2#top", "http://t.example/abc?q=1&r=2#top"},
    {"HTTPS://Example.com/", "HTTPS://Example.com/"},
    {"  http://t.example/x \r\n", "http://t.example/x"},
    {"\thttps://t.example\t", "https://t.example"},
    {"https://t.example/\xD6\xD0\xCE\xC4", "https://t.example/\xD6\xD0\xCE\xC4"},
    {"https://user@t.example:8080/p", "https://user@t.example:8080/p"},
    // Local programs, shares, files and options.
    {"calc", nullptr},
    {"C:\\Windows\\System32\\cmd.exe", nullptr},
    {"\\\\host\\share\\x.exe", nullptr},
    {"file:///etc/passwd", nullptr},
    {"-x", nullptr},
    {"--help", nullptr},
    {"", nullptr},
    {"   ", nullptr},
    // Other schemes, or the scheme not at the start.
    {"ftp://t.example/x", nullptr},
    {"javascript:alert(1)", nullptr},
    {"mailto:a@t.example", nullptr},
    {"httpx://t.example", nullptr},
    {"http:/t.example", nullptr},
    {"x https://t.example", nullptr},
    {"\xD6\xD0https://t.example", nullptr},
    // No host.
    {"http://", nullptr},
    {"https:///etc/passwd", nullptr},
    {"https://?q", nullptr},
    // Line breaks and blanks inside, and what would leave a quoted argument.
    {"https://t.example/a\nhttps://t.example/b", nullptr},
    {"https://t.example/a\r\nb", nullptr},
    {"https://t.example/a b", nullptr},
    {"https://t.example/a\tb", nullptr},
    {"https://t.example/\" --new-window calc", nullptr},
    {"https://t.example/<x>", nullptr},
    {"https://t.example\\..\\x", nullptr},
    {"https://t.example/a|b", nullptr},
    {"https://t.example/^`{}", nullptr},
    {"https://t.example/\x7F", nullptr},
    {"https://t.example/\x1B]0;x\x07", nullptr},
};

TEST(WebAddressTest, OnlyHttpAndHttpsAddressesGoToTheShell) {
    for (const Row& row : kRows) {
        const Text text(row.text);
        SCOPED_TRACE(testing::Message() << "text: " << text);
        const std::optional<Text> opened = WebAddressToOpen(text);
        if (row.opened) {
            ASSERT_TRUE(opened.has_value());
            EXPECT_EQ(*opened, Text(row.opened));
        } else {
            EXPECT_FALSE(opened.has_value()) << "opened: " << *opened;
        }
    }
}

}  // namespace
}  // namespace brenvik
