#include "service/http/request_framing.h"

#include <gtest/gtest.h>

#include <vector>

namespace brenvik {
namespace {

TEST(RequestFraming, OnlyOneClearFramingPasses) {
    using enum FramingProblem;
    const struct {
        const char* name;
        std::vector<HeaderField> fields;
        FramingProblem expected;
    } cases[] = {
        {"no fields", {}, None},
        {"a length", {{"Host", "x"}, {"content-length", "5"}}, None},
        {"the same length twice", {{"Content-Length", "5"}, {"Content-Length", "5"}}, None},
        {"chunked in any case", {{"Transfer-Encoding", "Chunked"}}, None},
        {"tab and high bytes in a value", {{"X-Note", "a\tb\xE4\xB8\xAD"}}, None},
        {"blank before the colon", {{"Transfer-Encoding ", "chunked"}}, BadFieldName},
        {"empty name", {{"", "x"}}, BadFieldName},
        {"name with a vertical tab", {{"X\vY", "x"}}, BadFieldName},
        {"folded length", {{"Content-Length5", ""}}, BadFieldName},
        {"folded coding", {{"transfer-encodingchunked", ""}}, BadFieldName},
        {"control in a value", {{"X-Note", "a\x01"}}, BadFieldValue},
        {"delete in a value", {{"X-Note", "a\x7F"}}, BadFieldValue},
        {"identity", {{"Transfer-Encoding", "identity"}}, UnsupportedTransferCoding},
        {"a list", {{"Transfer-Encoding", "chunked, identity"}}, UnsupportedTransferCoding},
        {"vertical tab before chunked", {{"Transfer-Encoding", "\vchunked"}}, BadFieldValue},
        {"chunked, then identity",
         {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "identity"}},
         UnsupportedTransferCoding},
        {"chunked twice",
         {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}},
         UnsupportedTransferCoding},
        {"chunked with a blank after it",
         {{"Transfer-Encoding", "chunked "}},
         UnsupportedTransferCoding},
        {"length and chunked",
         {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}},
         LengthWithChunked},
        {"lengths that differ",
         {{"Content-Length", "5"}, {"Content-Length", "7"}},
         ConflictingLengths},
        {"a second length that is no number",
         {{"Content-Length", "5"}, {"Content-Length", "5 "}},
         ConflictingLengths},
    };
    for (const auto& [name, fields, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CheckRequestFraming(fields), expected);
    }
}

}  // namespace
}  // namespace brenvik
