#pragma once
// Keeping a window out of screen captures (screenshots, recording, sharing).
#include "core/result.h"

namespace vantor::platform {

// How far captures are kept from the window.
enum class CaptureLevel {
    none,          // captures show it
    monitor_only,  // it shows on the monitor only; captures show it black
    excluded,      // captures leave it out entirely
};

// The strongest level the system grants for the window, or the system's text
// ("{description} (os error {code})") when it grants no protective level.
// Neither X11 nor Wayland lets a client keep its window out of captures.
Result<CaptureLevel> protect_window_from_capture(void* native_window);

// Back to CaptureLevel::none; the system's text when refused.
Status allow_window_capture(void* native_window);

}  // namespace vantor::platform
