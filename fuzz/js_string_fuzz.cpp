// The JavaScript string literal writer over arbitrary bytes. A reader of
// string literals written here checks that the output is one literal a
// script can hold (no raw control character, quote or line separator, no
// lone surrogate, well-formed UTF-8), appended after what was there, and
// that it reads back as the input: exactly when the input is UTF-8, with
// each malformed stretch of n bytes turned into 1 to n U+FFFD otherwise.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/oracles.h"
#include "webview/js_string.h"

using namespace vantor;

namespace {

constexpr char32_t kFffd = 0xFFFD;

// Code point of the well-formed sequence at s[i], with its length; nothing
// when the sequence there is malformed.
std::optional<std::pair<char32_t, std::size_t>> well_formed_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    std::size_t n = b(0) < 0x80 ? 1 : b(0) >= 0xC2 && b(0) <= 0xDF ? 2 : b(0) >= 0xE0 && b(0) <= 0xEF ? 3
                  : b(0) >= 0xF0 && b(0) <= 0xF4                    ? 4
                                                                    : 0;
    if (n == 0 || i + n > s.size() || !fuzz::utf8_well_formed(s.substr(i, n))) return std::nullopt;
    char32_t cp = n == 1 ? b(0) : n == 2 ? b(0) & 0x1F : n == 3 ? b(0) & 0x0F : b(0) & 0x07;
    for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (b(k) & 0x3F);
    return std::make_pair(cp, n);
}

int hex_digit(char c) {
    if ('0' <= c && c <= '9') return c - '0';
    if ('a' <= c && c <= 'f') return c - 'a' + 10;
    if ('A' <= c && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code points a literal stands for; a fault of form is a finding.
std::vector<char32_t> read_literal(std::string_view lit) {
    FUZZ_CHECK(lit.size() >= 2 && lit.front() == '"' && lit.back() == '"');
    FUZZ_CHECK(fuzz::utf8_well_formed(lit));
    std::vector<char32_t> out;
    std::size_t i = 1, end = lit.size() - 1;
    auto hex4 = [&](std::size_t at) {
        FUZZ_CHECK(at + 4 <= end);
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int d = hex_digit(lit[at + k]);
            FUZZ_CHECK(d >= 0);
            v = v * 16 + static_cast<unsigned>(d);
        }
        return v;
    };
    while (i < end) {
        unsigned char c = static_cast<unsigned char>(lit[i]);
        FUZZ_CHECK(c >= 0x20 && c != '"');
        if (c != '\\') {
            auto cp = well_formed_at(lit, i);
            FUZZ_CHECK(cp.has_value());
            // Raw, these end a line inside a script.
            FUZZ_CHECK(cp->first != 0x2028 && cp->first != 0x2029);
            out.push_back(cp->first);
            i += cp->second;
            continue;
        }
        FUZZ_CHECK(i + 1 < end);
        char e = lit[i + 1];
        const std::string_view simple = "\"\\/bfnrt";
        const char32_t meaning[] = {'"', '\\', '/', '\b', '\f', '\n', '\r', '\t'};
        if (auto k = simple.find(e); k != std::string_view::npos) {
            out.push_back(meaning[k]);
            i += 2;
            continue;
        }
        FUZZ_CHECK(e == 'u');
        unsigned v = hex4(i + 2);
        i += 6;
        if (v >= 0xD800 && v <= 0xDBFF) {
            FUZZ_CHECK(i + 1 < end && lit[i] == '\\' && lit[i + 1] == 'u');
            unsigned low = hex4(i + 2);
            FUZZ_CHECK(low >= 0xDC00 && low <= 0xDFFF);
            i += 6;
            out.push_back(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00));
            continue;
        }
        FUZZ_CHECK(v < 0xDC00 || v > 0xDFFF);
        out.push_back(v);
    }
    return out;
}

// What the input must read back as: well-formed characters as they are,
// runs of U+FFFD with the fewest and most the input allows.
struct Expected {
    char32_t cp;  // kFffd: a run
    std::size_t least = 1, most = 1;
};

std::vector<Expected> expected_of(std::string_view s) {
    std::vector<Expected> out;
    auto add_fffd = [&](std::size_t least, std::size_t most) {
        if (!out.empty() && out.back().cp == kFffd) {
            out.back().least += least;
            out.back().most += most;
        } else {
            out.push_back({kFffd, least, most});
        }
    };
    bool in_bad_run = false;
    for (std::size_t i = 0; i < s.size();) {
        if (auto cp = well_formed_at(s, i)) {
            in_bad_run = false;
            if (cp->first == kFffd) add_fffd(1, 1);
            else out.push_back({cp->first});
            i += cp->second;
        } else {
            // A malformed stretch gives at least one U+FFFD and at most one per byte.
            add_fffd(in_bad_run ? 0 : 1, 1);
            in_bad_run = true;
            ++i;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // First byte: how much of the input already sits in the output buffer.
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t keep = data[0] % 8 < rest.size() ? data[0] % 8 : rest.size();
    std::string before(rest.substr(0, keep));
    std::string_view text = rest;

    std::string out = before;
    webview::append_js_string(out, text);
    FUZZ_CHECK(out.compare(0, before.size(), before) == 0);
    auto got = read_literal(std::string_view(out).substr(before.size()));

    if (fuzz::utf8_well_formed(text)) {
        std::vector<char32_t> want;
        for (std::size_t i = 0; i < text.size();) {
            auto cp = well_formed_at(text, i);
            want.push_back(cp->first);
            i += cp->second;
        }
        FUZZ_CHECK(got == want);
        return 0;
    }
    std::size_t at = 0;
    for (const auto& e : expected_of(text)) {
        if (e.cp != kFffd) {
            FUZZ_CHECK(at < got.size() && got[at] == e.cp);
            ++at;
            continue;
        }
        std::size_t run = 0;
        while (at < got.size() && got[at] == kFffd) ++at, ++run;
        FUZZ_CHECK(run >= e.least && run <= e.most);
    }
    FUZZ_CHECK(at == got.size());
    return 0;
}
