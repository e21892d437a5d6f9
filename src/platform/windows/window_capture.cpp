#include <windows.h>

#include "platform/os_error.h"
#include "platform/window_capture.h"

namespace vantor::platform {

namespace {

// A refusal that sets no code still must not read as success.
int refusal_code() {
    const DWORD err = GetLastError();
    return static_cast<int>(err != ERROR_SUCCESS ? err : ERROR_NOT_SUPPORTED);
}

}  // namespace

Result<CaptureLevel> protect_window_from_capture(void* native_window) {
    HWND hwnd = static_cast<HWND>(native_window);
    if (SetWindowDisplayAffinity(hwnd, WDA_EXCLUDEFROMCAPTURE)) return CaptureLevel::excluded;
    // Systems before Windows 10 2004 know only the monitor-only level.
    if (SetWindowDisplayAffinity(hwnd, WDA_MONITOR)) return CaptureLevel::monitor_only;
    return fail(os_error_text(refusal_code()));
}

Status allow_window_capture(void* native_window) {
    if (SetWindowDisplayAffinity(static_cast<HWND>(native_window), WDA_NONE)) return {};
    return fail(os_error_text(refusal_code()));
}

}  // namespace vantor::platform
