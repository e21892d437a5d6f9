#include "platform/env.h"

#include <cstdlib>

#include "core/utf8.h"

namespace vantor::platform {

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !utf8::valid(v)) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> env_var_raw(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return utf8::replace_invalid(v);
}

}  // namespace vantor::platform
