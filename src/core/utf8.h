#pragma once
// The one UTF-8 codec of the native half. Strict: overlong forms, surrogates,
// code points past U+10FFFF and truncated sequences are malformed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantor::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes, 1 to 4
};

// The code point whose sequence starts at s[at] (at < s.size()); nullopt when
// that sequence is malformed.
std::optional<CodePoint> decode(std::string_view s, std::size_t at);

// The whole text is well-formed.
bool valid(std::string_view s);

// Appends `cp` (a scalar value) in UTF-8.
void append(std::string& out, char32_t cp);

// Well-formed sequences kept, each byte of a malformed one replaced by U+FFFD.
std::string replace_invalid(std::string_view s);

}  // namespace vantor::utf8
