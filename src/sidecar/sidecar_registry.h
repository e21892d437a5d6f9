#pragma once
// Placeholder shape; the sidecar module owns this type.
#include <cstdint>
#include <map>
#include <string>

#include "core/guarded.h"

namespace vantor::sidecar {

struct SidecarEntry {
    std::uint32_t pid = 0;
};

using SidecarRegistry = Guarded<std::map<std::string, SidecarEntry>>;

}  // namespace vantor::sidecar
