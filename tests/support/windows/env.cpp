#include <stdlib.h>
#include <windows.h>

#include "platform/windows/win_text.h"
#include "support/test_env.h"

namespace vantor::testing_support {

// The C runtime keeps its own copy for getenv; the process block is what the
// platform layer reads and children inherit. Both are set, the block last.
void set_env(const std::string& name, const std::string& value) {
    const std::wstring n = platform::win::widen(name), v = platform::win::widen(value);
    if (!v.empty()) _wputenv_s(n.c_str(), v.c_str());
    SetEnvironmentVariableW(n.c_str(), v.c_str());
}

void unset_env(const std::string& name) {
    const std::wstring n = platform::win::widen(name);
    _wputenv_s(n.c_str(), L"");
    SetEnvironmentVariableW(n.c_str(), nullptr);
}

}  // namespace vantor::testing_support
