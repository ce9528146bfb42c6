// The JSON the service writes (replies, export lines) and the strict reader for imports.

#include <gtest/gtest.h>

#include "service/http/html_escape.h"
#include "service/json/flat_json_reader.h"
#include "service/json/json_object_text.h"
#include "service/json/link_json.h"

namespace brenvik {
namespace {

// The string as a member value, without the object around it.
std::string JsonString(std::string_view text) {
    // Wraps the text as member "s" and then strips the member name and the braces, so each case
    // compares only the string's encoded form.
    const std::string object = JsonObjectText().Add("s", text).Finish();
    const std::string_view start = "{\"s\":";
    EXPECT_TRUE(object.starts_with(start) && object.ends_with("}")) << object;
    // For empty text the object is {"s":""}, which has 8 characters; starting at 5 and taking 8 −
    // 5 − 1 = 2 characters gives the two quotes.
    return object.substr(start.size(), object.size() - start.size() - 1);
}

TEST(JsonObjectText, EscapesWhatJsonAndJavaScriptNeed) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", "\"\""},
        {"短网址已生成", "\"短网址已生成\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir", "\"C:\\\\dir\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"\b\f\x1B", "\"\\u0008\\u000c\\u001b\""},
        {"a/b 中😀", "\"a/b 中😀\""},
        {std::string("nul\0in", 6), "\"nul\\u0000in\""},
        {"line\u2028para\u2029", "\"line\\u2028para\\u2029\""},
        {"</script>", "\"</script>\""},
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
        {"cut\xE4\xB8", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\xBD\xC0\xAF",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text: " + c.text);
        EXPECT_EQ(JsonString(c.text), c.expected);
    }
}

TEST(ReadFlatJsonObject, ReadsWhatTheWriterWrites) {
    // Mixes every kind of character the writer escapes with ones it passes through unchanged.
    const std::string tricky = "q\"b\\s/\n\t\x01 中😀\u2028";
    const std::string text = JsonObjectText()
                                 .Add("text", tricky)
                                 .Add("yes", true)
                                 .Add("no", false)
                                 .Add("big", std::int64_t{9223372036854775807})
                                 .Add("small", std::int64_t{-9223372036854775807 - 1})
                                 .Finish();
    const auto object = ReadFlatJsonObject(text);
    ASSERT_TRUE(object) << text;
    // at throws if the member is missing, which also fails the test.
    EXPECT_EQ(object->at("text"), FlatJsonValue{tricky});
    EXPECT_EQ(object->at("yes"), FlatJsonValue{true});
    EXPECT_EQ(object->at("no"), FlatJsonValue{false});
    EXPECT_EQ(object->at("big"), FlatJsonValue{std::int64_t{9223372036854775807}});
    EXPECT_EQ(object->at("small"), FlatJsonValue{std::int64_t{-9223372036854775807 - 1}});
}

TEST(ReadFlatJsonObject, AcceptsEscapesAndSpacing) {
    const auto object = ReadFlatJsonObject(
        " { \"a\" : \"\\u4e2d\\ud83d\\ude00\\/\\b\\f\" ,\r\n\"n\":null, \"z\":0,\"m\":-12 } ");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->at("a"), FlatJsonValue{std::string("中😀/\b\f")});
    EXPECT_EQ(object->at("n"), FlatJsonValue{nullptr});
    EXPECT_EQ(object->at("z"), FlatJsonValue{std::int64_t{0}});
    EXPECT_EQ(object->at("m"), FlatJsonValue{std::int64_t{-12}});
    EXPECT_TRUE(ReadFlatJsonObject("{}"));
}

TEST(ReadFlatJsonObject, RefusesAnythingElse) {
    // Refused inputs include trailing commas, unquoted or single-quoted keys, duplicate members,
    // nested values, fractions, exponents, leading zeros, numbers outside int64, lone or unpaired
    // surrogates, raw control characters, invalid UTF-8 and text after the object.
    const std::vector<std::string> refused = {
        "",
        "[]",
        "{",
        "{\"a\":1",
        "{\"a\":1,}",
        "{,}",
        "{\"a\" 1}",
        "{a:1}",
        "{'a':1}",
        "{\"a\":1}x",
        "{\"a\":1}{}",
        "{\"a\":1,\"a\":2}",
        "{\"a\":[1]}",
        "{\"a\":{}}",
        "{\"a\":1.5}",
        "{\"a\":1e3}",
        "{\"a\":01}",
        "{\"a\":-}",
        "{\"a\":+1}",
        "{\"a\":9223372036854775808}",
        "{\"a\":-9223372036854775809}",
        "{\"a\":tru}",
        "{\"a\":True}",
        "{\"a\":\"\\ud800\"}",
        "{\"a\":\"\\ude00\"}",
        "{\"a\":\"\\ud800\\u0041\"}",
        "{\"a\":\"\\u12g4\"}",
        "{\"a\":\"\\x41\"}",
        "{\"a\":\"raw\ttab\"}",
        "{\"a\":\"bad\xFF\"}",
        "{\"a\":\"open}",
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE("text: " + text);
        EXPECT_FALSE(ReadFlatJsonObject(text));
    }
}

// One shape for exports and listings: members in this order, an active link's state
// and an empty reason left out.
TEST(LinkJson, WritesOneShape) {
    // The fields are alias, long URL, generated flag, creation time, visits, state and reason, in
    // that order, as the expected JSON shows.
    Link link{"a", "https://example.com/", false, 1700000000, 7, LinkState::Active, ""};
    EXPECT_EQ(LinkToJson(link),
              R"({"alias":"a","longurl":"https://example.com/","generated":false,)"
              R"("created":1700000000,"visits":7})");
    // A disabled link adds its state and reason at the end of the object.
    link.state = LinkState::Disabled;
    link.stateReason = "钓鱼";
    EXPECT_EQ(LinkToJson(link),
              R"({"alias":"a","longurl":"https://example.com/","generated":false,)"
              R"("created":1700000000,"visits":7,"state":"disabled","reason":"钓鱼"})");
}

TEST(LinkJson, RoundTripsEveryField) {
    for (const LinkState state : {LinkState::Active, LinkState::Disabled, LinkState::Deleted}) {
        // The Active case uses an empty reason; the other states use a reason with a quote and a
        // space, which must survive escaping.
        const Link link{
            "中文-x", "https://example.com/\"q\"\\?a=1&b=\u2028",    true, 1700000000, 42,
            state,    state == LinkState::Active ? "" : "钓鱼 \"x\""};
        SCOPED_TRACE(LinkStateName(state));
        const std::string line = LinkToJson(link);
        // Each link must fit on one line, since exports separate links by newlines.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        std::string why;
        const auto read = LinkFromJson(line, why);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(*read, link);
    }
    std::string why;
    // An unknown state name is refused.
    EXPECT_FALSE(
        LinkFromJson(R"({"alias":"a","longurl":"https://example.com/","state":"paused"})", why));
}

TEST(HtmlEscape, EscapesMarkupCharacters) {
    // The & that is already in &amp; is escaped again; the Chinese character is left as it is.
    EXPECT_EQ(HtmlEscape("<a href=\"x\" title='y'>&amp;</a> 中"),
              "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt; 中");
}

}  // namespace
}  // namespace brenvik
