#pragma once
// Started workers by name. The handle goes with the id, so a cancel reaches
// the worker that was started and never a process that later got its id.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/guarded.h"
#include "platform/worker_process.h"

namespace vantor::sidecar {

struct SidecarEntry {
    std::uint32_t pid = 0;
    std::shared_ptr<platform::WorkerProcess> process;
};

using SidecarRegistry = Guarded<std::map<std::string, SidecarEntry>>;

}  // namespace vantor::sidecar
