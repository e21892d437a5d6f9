#pragma once
// The two system random sources, in the order they are tried; split out so
// that the fallback can be exercised where the first source never fails.
#include <cstdint>
#include <span>

#include "core/result.h"

namespace vantor::platform::win {

using RandomSource = bool (*)(std::span<std::uint8_t> out);

bool bcrypt_random(std::span<std::uint8_t> out);  // BCryptGenRandom, system-preferred RNG
bool rtl_random(std::span<std::uint8_t> out);     // RtlGenRandom (advapi32 SystemFunction036)

// Fills `out` from `first`, else from `second`; fails when neither yields it.
Status fill_random(std::span<std::uint8_t> out, RandomSource first, RandomSource second);

inline constexpr const char* kRandomUnavailable = "系统随机数不可用（BCryptGenRandom 与 RtlGenRandom 均失败）";

}  // namespace vantor::platform::win
