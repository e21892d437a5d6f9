/*
 * Carries Windows error codes as plain ints and turns such a code into text.
 */
#include "platform/os_error.h"

#include <windows.h>

#include "platform/windows/win_text.h"

namespace vantor::platform {

std::string os_error_text(int code) { return win::os_error_text(static_cast<DWORD>(code)); }

int last_os_error() { return static_cast<int>(GetLastError()); }

}  // namespace vantor::platform
