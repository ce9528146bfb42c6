/*
 * Checks the Text string type and the ASCII case helpers. A null Text equals an empty one,
 * building from bytes stops at the first NUL, joining drops empty parts, and comparison orders
 * unsigned bytes. Case folding changes only A to Z, in both byte and UTF-16 strings.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include "common/ascii_case.h"
#include "common/bytes.h"
#include "common/text_helpers.h"

namespace brenvik {
namespace {

TEST(TextTest, NullAndEmptyAreTheSameValue) {
    // The cast selects the const char* constructor, and a null pointer must give the same value as
    // the default and empty-string constructors.
    Text null(static_cast<const char*>(nullptr));
    EXPECT_EQ(null, Text());
    EXPECT_EQ(null, Text(""));
    EXPECT_EQ(CompareTexts(null, Text("")), 0);
    EXPECT_STREQ(null.c_str(), "");
    EXPECT_EQ(TextLength(null), 0u);
}

TEST(TextTest, EndsAtTheFirstNul) {
    using namespace std::string_view_literals;
    // The sv literal keeps all five bytes in the view, so the cut after "ab" comes from Text
    // itself and not from a C-string length.
    EXPECT_EQ(Text("ab\0cd"sv).view(), "ab");
    EXPECT_EQ(BytesToText(Bytes{0x61, 0x62, 0x00, 0x63}).view(), "ab");
    // A leading zero byte leaves nothing, so the result equals a default Text.
    EXPECT_EQ(BytesToText(Bytes{0x00, 0x61}), Text());
    EXPECT_EQ(BytesToText(Bytes{}), Text());
}

TEST(TextTest, JoinSkipsNullPartsAndKeepsOrder) {
    // The default Text and the empty literal both add nothing, so the five parts give exactly "var
    // da={}" in argument order.
    EXPECT_EQ(Join("var ", Text(), "da", "", "={}"), Text("var da={}"));
    EXPECT_EQ(Join(Text(), Text()), Text());
    EXPECT_EQ(JoinTexts({}), Text());
}

TEST(TextTest, CompareIsBytewise) {
    EXPECT_LT(CompareTexts("a", "b"), 0);
    EXPECT_GT(CompareTexts("b", "a"), 0);
    EXPECT_LT(CompareTexts("", "a"), 0);
    // Bytes above 0x7F sort after ASCII, as unsigned bytes.
    EXPECT_GT(CompareTexts(Text("\xD6\xD0"), Text("z")), 0);
    // A single space against an empty Text is unequal, so a blank text is not treated as empty.
    EXPECT_NE(CompareTexts(Text(" "), Text()), 0);
}

// Only A-Z fold: bytes that differ from a letter by the case bit alone ('@' and '`',
// 0xC0 and 0xE0 in UTF-8 or GBK text) stay different.
TEST(AsciiCaseTest, FoldsOnlyAsciiLetters) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"Content-LENGTH", "content-length", true},
        {"AZ", "az", true},
        {"@[", "`{", false},
        {"\xC0", "\xE0", false},
        {"ab", "abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal);
        // Each byte widens to one char16_t unit, so the UTF-16 overload sees the same values, 0xC0
        // included, and must give the same answer.
        const std::u16string a(c.a.begin(), c.a.end());
        const std::u16string b(c.b.begin(), c.b.end());
        EXPECT_EQ(EqualsIgnoringAsciiCase(a, b), c.equal);
    }
    // X becomes x while 0xC0 stays as it is, so only ASCII letters are lowered.
    EXPECT_EQ(AsciiLowered("HTTP://\xC0X.Example"), "http://\xC0x.example");
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("HTTPS://x", "https://"));
    // A subject shorter than the prefix gives false rather than a partial match.
    EXPECT_FALSE(StartsWithIgnoringAsciiCase("http", "https://"));
}

}  // namespace
}  // namespace brenvik
