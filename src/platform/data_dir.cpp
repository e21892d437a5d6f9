#include "platform/data_dir.h"

namespace vantor::platform {

std::filesystem::path app_data_dir() { return local_data_base() / "vantor"; }

std::filesystem::path key_dir() { return app_data_dir() / "identity"; }

}  // namespace vantor::platform
