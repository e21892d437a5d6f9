#include "platform/display_affinity.h"

#include <windows.h>

namespace vantor::platform {

std::optional<int> set_window_display_affinity(void* native_window, std::uint32_t affinity) {
    if (SetWindowDisplayAffinity(static_cast<HWND>(native_window), affinity)) return std::nullopt;
    DWORD err = GetLastError();
    // A refusal that sets no code still must not read as success.
    return static_cast<int>(err != ERROR_SUCCESS ? err : ERROR_NOT_SUPPORTED);
}

}  // namespace vantor::platform
