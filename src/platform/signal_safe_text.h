#pragma once
// Building a line in a fixed buffer with calls that are safe in a signal or
// crash handler: no allocation, no locale, no locks. The caller keeps the
// buffer large enough for what it writes.
#include <cstddef>
#include <cstring>

namespace vantor::platform::signal_safe {

// Appends the decimal digits of v at buf[pos]; the new end.
inline std::size_t put_number(char* buf, std::size_t pos, unsigned long long v) {
    char tmp[24];
    std::size_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) buf[pos++] = tmp[--n];
    return pos;
}

inline std::size_t put_text(char* buf, std::size_t pos, const char* s) {
    std::size_t len = std::strlen(s);
    std::memcpy(buf + pos, s, len);
    return pos + len;
}

// Eight upper-case hexadecimal digits.
inline std::size_t put_hex8(char* buf, std::size_t pos, unsigned long v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) buf[pos++] = digits[(v >> shift) & 0xF];
    return pos;
}

}  // namespace vantor::platform::signal_safe
