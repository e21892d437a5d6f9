#include "platform/data_dir.h"

#include "platform/env.h"

namespace vantor::platform {

std::filesystem::path local_data_base() {
    if (auto v = env_var("LOCALAPPDATA")) return *v;
    if (auto v = env_var("XDG_DATA_HOME"); v && !v->empty()) return *v;
    if (auto v = env_var("HOME"); v && !v->empty()) return std::filesystem::path(*v) / ".local" / "share";
    return ".";
}

}  // namespace vantor::platform
