/*
 * Checks both base64 alphabets and the hex helpers against fixed text. Each vector is encoded and
 * decoded in the padded standard form and the unpadded URL form, and malformed input must be
 * refused.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

using namespace vantor;

TEST(Base64, Rfc4648Vectors) {
    struct Case { const char* plain; const char* std; const char* url; };
    const Case cases[] = {
        {"", "", ""},          {"f", "Zg==", "Zg"},         {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"}, {"foob", "Zm9vYg==", "Zm9vYg"}, {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(as_bytes(c.plain)), c.std);
        EXPECT_EQ(base64url_encode(as_bytes(c.plain)), c.url);
        auto d = base64_decode(c.std);
        ASSERT_TRUE(d);
        EXPECT_EQ(std::string(d->begin(), d->end()), c.plain);
        auto u = base64url_decode(c.url);
        ASSERT_TRUE(u);
        EXPECT_EQ(std::string(u->begin(), u->end()), c.plain);
    }
}

TEST(Base64, UrlAlphabetAndRejects) {
    // These 24 bits split into the values 62, 63, 62, 63, the two places where the alphabets
    // differ.
    const std::uint8_t b[] = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(base64_encode(b), "+/+/");
    EXPECT_EQ(base64url_encode(b), "-_-_");
    // "Zh==" is refused because its unused low bits are not zero; "Zg==" is the valid spelling.
    for (const char* bad : {"Zg=", "Z===", "Zm9v\n", "Zm 9", "Zh==", "-_-_"}) EXPECT_FALSE(base64_decode(bad)) << bad;
    for (const char* bad : {"Z", "+/+/", "Zh"}) EXPECT_FALSE(base64url_decode(bad)) << bad;
}

TEST(Hex, Forms) {
    const std::uint8_t b[] = {0x00, 0xab, 0x7f};
    EXPECT_EQ(hex_lower(b), "00ab7f");
    // Always eight digits, padded with zeros.
    EXPECT_EQ(hex_upper_u32(0x8009000bu), "8009000B");
    EXPECT_EQ(hex_upper_u32(0), "00000000");
}
