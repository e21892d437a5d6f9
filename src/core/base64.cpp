/*
 * Converts bytes to base64, base64url and hex text, and the two base64 forms back. Both alphabets
 * share one encoder and one decoder; the public functions pick the alphabet and strip padding
 * before decode_body runs. Decoding refuses foreign characters, impossible lengths and non-zero
 * leftover bits, so two different unpadded texts never decode to the same bytes.
 */
#include "core/base64.h"

#include <array>
#include <cstdio>

namespace vantor {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::span<const std::uint8_t> d, const char* alphabet, bool pad) {
    std::string out;
    // Four characters for each started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8. Without
    // padding this is an upper bound.
    out.reserve((d.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= d.size(); i += 3) {
        // Bytes 4D 61 6E make 0x4D616E, which splits into 19, 22, 5, 46 and reads "TWFu".
        std::uint32_t v = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    std::size_t rest = d.size() - i;
    if (rest == 1) {
        // One byte fills two characters, the second ending in four zero bits: 4D gives "TQ", or
        // "TQ==" padded.
        std::uint32_t v = d[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (d[i] << 16) | (d[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

std::array<int8_t, 256> table(const char* alphabet) {
    std::array<int8_t, 256> t;
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
}

// Decodes unpadded groups; `text` holds only alphabet characters.
std::optional<Bytes> decode_body(std::string_view text, const std::array<int8_t, 256>& t) {
    // A single character left over carries 6 bits, too few for a byte, so no encoding has this
    // length.
    if (text.size() % 4 == 1) return std::nullopt;
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = t[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // At most 6 bits are pending before this shift, so the old bits that fall off the top of
        // acc have already been written out.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // Leftover bits must be zero (canonical encoding).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data) { return encode(data, kStd, true); }
std::string base64url_encode(std::span<const std::uint8_t> data) { return encode(data, kUrl, false); }

std::optional<Bytes> base64_decode(std::string_view text) {
    static const auto t = table(kStd);
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two '=' come off; a third stays in the text and fails the table lookup.
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    return decode_body(text.substr(0, text.size() - pad), t);
}

std::optional<Bytes> base64url_decode(std::string_view text) {
    static const auto t = table(kUrl);
    // Only a length divisible by four can be padded; at other lengths an '=' stays and is refused
    // as a foreign character.
    if (text.size() % 4 == 0) {
        std::size_t pad = 0;
        while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
        text = text.substr(0, text.size() - pad);
    }
    return decode_body(text, t);
}

std::string hex_lower(std::span<const std::uint8_t> data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (auto b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string hex_upper_u32(std::uint32_t value) {
    // Eight digits and the terminating NUL.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", value);
    return buf;
}

}  // namespace vantor
