#include "platform/canonical_path.h"

#include <system_error>

namespace vantor::platform {

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& p) {
    std::error_code ec;
    auto c = std::filesystem::canonical(p, ec);
    if (ec) return std::nullopt;
    return c;
}

}  // namespace vantor::platform
