/*
 * Pins the UTF-8 decoder at its boundaries: which byte sequences count as valid, what replaces the
 * bad ones, and whether append and decode undo each other. The table runs valid and
 * replace_invalid on the same input, so the two cannot drift apart.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

using namespace vantor;

// Every caller (environment, worker output, page strings, process names,
// prompts) leans on this one decoder, so its boundaries are pinned here.
TEST(Utf8, StrictDecodingAndReplacement) {
    // Each bad byte becomes its own U+FFFD (EF BF BD), so the cut-off pair E4 B8 gives two marks,
    // not one. Valid text comes back unchanged.
    struct Case {
        const char* what;
        std::string in;
        bool valid;
        std::string replaced;
    } cases[] = {
        {"ASCII longer than one fast-path word", "worker line 0123456789", true, "worker line 0123456789"},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true, "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"largest scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong slash", "a\xC0\xAF", false, "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong three-byte", "\xE0\x80\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"truncated at the end", "ab\xE4\xB8", false, "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"stray continuation after a word of ASCII", "12345678\x80x", false, "12345678\xEF\xBF\xBDx"},
        {"lead byte that starts nothing", "\xFFok", false, "\xEF\xBF\xBDok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::valid(c.in), c.valid) << c.what;
        EXPECT_EQ(utf8::replace_invalid(c.in), c.replaced) << c.what;
    }
}

TEST(Utf8, DecodeGivesValueAndLengthAndAppendRoundTrips) {
    // One code point for each encoded length from 1 to 4 bytes, plus the largest scalar, which
    // also takes 4.
    for (char32_t cp : {U'\x41', U'\xE9', U'\x4E2D', U'\x1F600', U'\x10FFFF'}) {
        std::string s;
        utf8::append(s, cp);
        auto d = utf8::decode(s, 0);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->value, cp);
        EXPECT_EQ(d->length, s.size());
    }
    EXPECT_FALSE(utf8::decode("\xE4\xB8", 0)) << "a sequence cut short by the end of the text";
}
