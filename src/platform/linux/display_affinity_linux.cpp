/*
 * Accepts only the request for no restriction, which needs no action, and answers ENOTSUP to other
 * values without using the window.
 */
#include "platform/display_affinity.h"

#include <cerrno>

namespace vantor::platform {

std::optional<int> set_window_display_affinity(void*, std::uint32_t affinity) {
    if (affinity == kWdaNone) return std::nullopt;
    return ENOTSUP;
}

}  // namespace vantor::platform
