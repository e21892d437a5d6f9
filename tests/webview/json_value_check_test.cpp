// The payload check the event hub runs before a payload joins a batch that
// the page parses as one JSON text: exactly one value, nothing more.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/json.h"
#include "webview/json_value_check.h"

using vantor::webview::is_json_value;

namespace {

TEST(JsonValueCheck, TakesOneWholeValueOnly) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"line":"x","stream":"out"})", true},
        {R"( [1, -0.5e+3, 2E7, 0, true, false, null, "", {}, [], {"a":[{}]}] )", true},
        {"\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\uD83D\\ude00\"", true},
        {"\"两 \xF0\x9F\x98\x80\"", true},
        {"\"\\ud800\"", true},  // a lone surrogate escape: JSON.parse takes it
        {"7", true},
        {"\t\r\n null \n", true},
        {"", false},
        {"   ", false},
        {R"({"a":1}{"b":2})", false},
        {R"({"a":1},{"b":2})", false},  // would add an event to the list
        {R"(1],["forged",[2)", false},
        {R"({"a":1)", false},
        {R"({"a":1]})", false},
        {R"([1,])", false},
        {R"({"a":1,})", false},
        {R"({a:1})", false},
        {R"({"a" 1})", false},
        {R"({"a":})", false},
        {"'x'", false},
        {"01", false},
        {"-", false},
        {"1.", false},
        {".5", false},
        {"1e", false},
        {"+1", false},
        {"NaN", false},
        {"tru", false},
        {"nulll", false},
        {"\"open", false},
        {"\"tab\there\"", false},
        {"\"\\x41\"", false},
        {"\"\\u12G4\"", false},
        {"\"\\u12\"", false},
        {"\"bad \xFF byte\"", false},
        {"\"overlong \xC0\xAF\"", false},
        {std::string("\"nul \0 inside\"", 14), false},
        {std::string("1\0", 2), false},
        {"\"\xE2\x80\xA8\"", true},
        {"[1] // comment", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_json_value(c.text), c.ok) << c.text;
}

TEST(JsonValueCheck, NestingIsBounded) {
    auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(is_json_value(nested(64)));
    EXPECT_FALSE(is_json_value(nested(65)));
    EXPECT_FALSE(is_json_value(nested(100000)));
    EXPECT_TRUE(is_json_value(R"({"a":{"b":[1]}})", 3));
    EXPECT_FALSE(is_json_value(R"({"a":{"b":[1]}})", 2));
}

// Against the JSON library's own reader, on mutations of valid texts: the
// two may differ only on lone surrogate escapes, which the library refuses
// and the page's parser takes.
TEST(JsonValueCheck, AgreesWithTheJsonLibrary) {
    const std::string seeds[] = {
        R"({"line":"a \"b\" \\ c","stream":"err","n":[1,2.5,-3e2,true,null],"o":{"k":{}}})",
        R"([[],{},"x",0,-0.0,1E+9,"\u00e9\n"])",
        "\"\xE4\xB8\xA4\"",
    };
    const char pieces[] = "{}[]\",:\\ -+.0123456789eEtrufalsn\x01\x7f\xc3\xa9\xff";
    std::mt19937 rng(20261220);
    int checked = 0;
    for (const auto& seed : seeds) {
        for (int round = 0; round < 20000; ++round) {
            std::string s = seed;
            const int edits = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < edits && !s.empty(); ++e) {
                const std::size_t at = rng() % s.size();
                switch (rng() % 3) {
                    case 0: s.erase(at, 1); break;
                    case 1: s.insert(at, 1, pieces[rng() % (sizeof pieces - 1)]); break;
                    default: s[at] = pieces[rng() % (sizeof pieces - 1)]; break;
                }
            }
            if (s.find("\\u") != std::string::npos) continue;
            ASSERT_EQ(is_json_value(s), vantor::parse_json(s).has_value()) << s;
            ++checked;
        }
    }
    EXPECT_GT(checked, 30000);
}

}  // namespace
