#pragma once
// Reference checks written independently of the code under test, in the
// plainest form, so that a fuzz target can compare the two.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vantor::fuzz {

// Well-formed UTF-8 by the table of byte ranges in the Unicode standard
// (chapter 3, "Well-Formed UTF-8 Byte Sequences").
inline bool utf8_well_formed(std::string_view s) {
    auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char b0 = s[i];
        std::size_t left = s.size() - i;
        auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
        if (b0 <= 0x7F) {
            i += 1;
        } else if (in(b0, 0xC2, 0xDF)) {
            if (left < 2 || !in(at(1), 0x80, 0xBF)) return false;
            i += 2;
        } else if (b0 == 0xE0) {
            if (left < 3 || !in(at(1), 0xA0, 0xBF) || !in(at(2), 0x80, 0xBF)) return false;
            i += 3;
        } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
            if (left < 3 || !in(at(1), 0x80, 0xBF) || !in(at(2), 0x80, 0xBF)) return false;
            i += 3;
        } else if (b0 == 0xED) {
            if (left < 3 || !in(at(1), 0x80, 0x9F) || !in(at(2), 0x80, 0xBF)) return false;
            i += 3;
        } else if (b0 == 0xF0) {
            if (left < 4 || !in(at(1), 0x90, 0xBF) || !in(at(2), 0x80, 0xBF) || !in(at(3), 0x80, 0xBF)) return false;
            i += 4;
        } else if (in(b0, 0xF1, 0xF3)) {
            if (left < 4 || !in(at(1), 0x80, 0xBF) || !in(at(2), 0x80, 0xBF) || !in(at(3), 0x80, 0xBF)) return false;
            i += 4;
        } else if (b0 == 0xF4) {
            if (left < 4 || !in(at(1), 0x80, 0x8F) || !in(at(2), 0x80, 0xBF) || !in(at(3), 0x80, 0xBF)) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// A broken invariant is a finding: report it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(cond)                                  \
    do {                                                  \
        if (!(cond)) ::vantor::fuzz::broken(#cond);       \
    } while (0)

}  // namespace vantor::fuzz
