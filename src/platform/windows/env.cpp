#include "platform/env.h"

#include <windows.h>

#include "platform/windows/win_text.h"

namespace vantor::platform {

namespace {

std::optional<std::wstring> env_wide(const char* name) {
    std::wstring wname = win::widen(name);
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            // Zero is both "unset" and "set to the empty text".
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.assign(n, L'\0');  // n includes the terminator here
    }
}

}  // namespace

std::optional<std::string> env_var(const char* name) {
    auto v = env_wide(name);
    if (!v) return std::nullopt;
    return win::narrow_strict(*v);
}

std::optional<std::string> env_var_raw(const char* name) {
    auto v = env_wide(name);
    if (!v) return std::nullopt;
    return win::narrow_lossy(*v);
}

}  // namespace vantor::platform
