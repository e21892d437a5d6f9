/*
 * Checks that parse_json accepts a text only as a whole, and that append_json_string produces the
 * same bytes as serializing the string through Json.
 */
#include "core/json.h"

#include <gtest/gtest.h>

using namespace vantor;

namespace {

TEST(ParseJson, WholeTextOrNothing) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {R"({"a":[1,2]})", true},
        {" {} \n", true},
        {"{} x", false},
        {"", false},
        // The library's reader stops at a NUL byte; what follows must not be ignored.
        {"{}\0garbage"s, false},
        {"0\0{"s, false},
        {"\"a\0b\""s, false},
        {R"("a\u0000b")", true},
        {std::string(64, '[') + std::string(64, ']'), true},
        {std::string(65, '[') + std::string(65, ']'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_json(c.text).has_value(), c.parses) << testing::PrintToString(c.text);
}

// The hand-written escaper must write what the library writes, byte for byte.
TEST(AppendJsonString, MatchesTheLibrary) {
    using namespace std::string_literals;
    std::string every_ascii;
    for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
    const std::string cases[] = {
        "", "plain", "quote \" and backslash \\", "tab\tline\nfeed\r\b\f", "\x01\x1f\x7f",
        "nul\0inside"s, "中文，全角。", "\xE2\x80\xA8 separators \xE2\x80\xA9", "\xF0\x9F\x98\x80", every_ascii,
    };
    for (const auto& text : cases) {
        // Starting from a non-empty string shows that the escaper appends and leaves existing text
        // alone.
        std::string out = "prefix";
        append_json_string(out, text);
        EXPECT_EQ(out, "prefix" + to_compact(Json(text))) << testing::PrintToString(text);
    }
}

}  // namespace
