#include "platform/data_dir.h"

#include "platform/env.h"
#include "platform/windows/win_text.h"

namespace vantor::platform {

std::filesystem::path local_data_base() {
    // Built from UTF-16: a path made from a narrow string would be read in
    // the ANSI code page.
    if (auto v = env_var("LOCALAPPDATA")) return std::filesystem::path(win::widen(*v));
    return ".";
}

}  // namespace vantor::platform
