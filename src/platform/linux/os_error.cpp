#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace vantor::platform {

std::string os_error_text(int code) {
    char buf[256];
    // GNU strerror_r: may return a static text instead of filling buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

int last_os_error() { return errno; }

}  // namespace vantor::platform
