#pragma once
// How a worker on Linux is held (see spawn_worker): always under its guard,
// and in a control group of its own where one could be had.
#include "platform/worker_process.h"

namespace vantor::platform {

enum class WorkerContainment { guard, cgroup };

WorkerContainment containment_of(const WorkerProcess& process);

// Test seam: whether workers started from now on may get a control group, so
// that the guard's own sweep is tested where the system offers groups too.
void allow_worker_cgroups(bool allowed);

}  // namespace vantor::platform
