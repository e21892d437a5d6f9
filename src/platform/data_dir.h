#pragma once
#include <filesystem>

namespace vantor::platform {

// The per-user local data base directory: LOCALAPPDATA when set and valid;
// on Linux then $XDG_DATA_HOME, then $HOME/.local/share; else ".".
std::filesystem::path local_data_base();

// The product's own folder below it: "vantor".
std::filesystem::path app_data_dir();

// Where the device keys live, the software key file and the TPM key's blob
// side by side: "identity" in the product's folder.
std::filesystem::path key_dir();

}  // namespace vantor::platform
