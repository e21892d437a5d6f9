#pragma once
#include <cstdint>
#include <optional>

namespace vantor::platform {

inline constexpr std::uint32_t kWdaNone = 0x00;
inline constexpr std::uint32_t kWdaMonitor = 0x01;
inline constexpr std::uint32_t kWdaExcludeFromCapture = 0x11;

// SetWindowDisplayAffinity on the window's native handle: nullopt on success,
// else the system's error code. Neither X11 nor Wayland lets a client keep its
// window out of captures, so on Linux only kWdaNone succeeds.
std::optional<int> set_window_display_affinity(void* native_window, std::uint32_t affinity);

}  // namespace vantor::platform
