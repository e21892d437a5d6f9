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

}  // namespace
