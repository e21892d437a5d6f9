#pragma once
#include <cstdint>
#include <span>

#include "core/result.h"

namespace vantor::platform {

// Fills `out` from the system's random source, falling back to a second
// source when the first fails. Fails only when neither yields the bytes.
Status system_random(std::span<std::uint8_t> out);

}  // namespace vantor::platform
