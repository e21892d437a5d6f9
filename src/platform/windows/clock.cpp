#include "platform/clock.h"

#include <windows.h>

namespace vantor::platform {

std::uint64_t unix_millis_precise() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    // 100-nanosecond units since 1601; the Unix epoch is 116444736000000000 of them later.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr std::uint64_t kEpoch = 116444736000000000ull;
    if (ticks < kEpoch) return 0;
    const std::uint64_t since = ticks - kEpoch;
    return since / 10000000ull * 1000ull + since % 10000000ull / 10000ull;
}

std::uint64_t monotonic_nanos() {
    static const std::uint64_t freq = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart > 0 ? f.QuadPart : 1);
    }();
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    const auto count = static_cast<std::uint64_t>(c.QuadPart);
    // Split so that count * 1e9 cannot overflow.
    return count / freq * 1000000000ull + count % freq * 1000000000ull / freq;
}

}  // namespace vantor::platform
