#pragma once
#include <filesystem>

namespace vantor::platform {

// The per-user local data base directory: LOCALAPPDATA when set and valid;
// on Linux then $XDG_DATA_HOME, then $HOME/.local/share; else ".".
// The product's files live below it in "vantor".
std::filesystem::path local_data_base();

}  // namespace vantor::platform
