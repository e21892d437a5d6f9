#pragma once
#include <cstdint>

namespace vantor::platform {

// Wall-clock milliseconds since 1970-01-01 UTC at the system's best precision;
// 0 for a clock set before 1970.
std::uint64_t unix_millis_precise();

// Monotonic nanoseconds, for measuring intervals only.
std::uint64_t monotonic_nanos();

}  // namespace vantor::platform
