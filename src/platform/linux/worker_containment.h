#pragma once
// How a worker on Linux is held (see spawn_worker): always under its guard,
// and in control groups of its own where some could be had.
#include <optional>

#include "platform/worker_process.h"

namespace vantor::platform {

enum class WorkerContainment {
    guard,   // the guard alone
    cgroup,  // groups we made below our own
    scope,   // groups in a scope from the user's service manager
};

WorkerContainment containment_of(const WorkerProcess& process);

// Test seam: workers started from now on are held only this way (or the
// guard alone, where that way cannot be had); nullopt: the best there is.
// So each way is tested where the system offers a better one too.
void choose_worker_containment_for_test(std::optional<WorkerContainment> only);

}  // namespace vantor::platform
