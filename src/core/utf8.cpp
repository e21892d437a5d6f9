/*
 * Decodes, checks, repairs and writes UTF-8. decode judges each sequence, and valid and
 * replace_invalid walk the text by the lengths it returns; valid also skips plain ASCII in blocks.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace vantor::utf8 {

std::optional<CodePoint> decode(std::string_view s, std::size_t at) {
    auto c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return CodePoint{c, 1};
    std::size_t n;
    char32_t cp;
    // The lead byte gives the length and the top bits: E2 82 AC starts with n = 3 and cp = 2, and
    // the loop ends at 0x20AC.
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
    else return std::nullopt;
    // Checked before the loop, which would otherwise read past the end of a truncated sequence.
    if (s.size() - at < n) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
        auto cc = static_cast<unsigned char>(s[at + k]);
        if ((cc & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Each length has a smallest value it may carry: C0 80 yields 0 with n = 2 and is refused as
    // overlong.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return CodePoint{cp, n};
}

bool valid(std::string_view s) {
    const std::size_t size = s.size();
    std::size_t i = 0;
    while (i < size) {
        // Mostly ASCII (worker output, names): skip it eight bytes at a time.
        while (size - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            // The mask tests the top bit of all eight bytes at once, so byte order does not
            // matter. On a hit, decode takes over at i.
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        // The text may end exactly on a block, and decode needs a byte at i.
        if (i >= size) break;
        auto d = decode(s, i);
        if (!d) return false;
        i += d->length;
    }
    return true;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string replace_invalid(std::string_view s) {
    std::string out;
    // Only a first guess: U+FFFD takes three bytes, so replacing single bytes can make the output
    // longer than the input.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (auto d = decode(s, i)) {
            out.append(s.substr(i, d->length));
            i += d->length;
        } else {
            append(out, kReplacement);
            // Steps one byte only, so a good character after a broken sequence survives: E2 82 41
            // becomes two U+FFFD and then 'A'.
            ++i;
        }
    }
    return out;
}

}  // namespace vantor::utf8
