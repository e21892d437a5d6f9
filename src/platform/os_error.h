#pragma once
#include <string>

namespace vantor::platform {

// The system's description of an error code followed by " (os error {code})"
// (errno on Linux, GetLastError codes on Windows).
std::string os_error_text(int code);

// The same for the calling thread's last error (errno / GetLastError).
int last_os_error();

}  // namespace vantor::platform
