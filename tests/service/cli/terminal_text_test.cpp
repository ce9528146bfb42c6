#include "service/cli/terminal_text.h"

#include <gtest/gtest.h>

namespace brenvik {
namespace {

TEST(TerminalText, ControlsBidiFormattingAndBrokenBytesAreEscaped) {
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "https://example.com/a?b=c", "https://example.com/a?b=c"},
        {"Chinese", "中文网址", "中文网址"},
        {"empty", "", ""},
        {"escape sequence", "a\x1b[2Jb", "a\\x1b[2Jb"},
        {"line break and tab", "a\nb\tc\r", "a\\x0ab\\x09c\\x0d"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"delete", "a\x7f", "a\\x7f"},
        {"C1 control sequence introducer",
         "a\xC2\x9B"
         "31mb",
         "a\\u009b31mb"},
        {"right-to-left override",
         "moc.\xE2\x80\xAE"
         "exe",
         "moc.\\u202eexe"},
        {"isolate and mark", "\xE2\x81\xA6x\xE2\x80\x8F", "\\u2066x\\u200f"},
        {"backslash", "a\\x41", "a\\\\x41"},
        {"not UTF-8", "a\xFF\xC3", "a\\xff\\xc3"},
        {"encoded surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
    };
    for (const auto& [name, text, shown] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TerminalText(text), shown);
    }
}

}  // namespace
}  // namespace brenvik
