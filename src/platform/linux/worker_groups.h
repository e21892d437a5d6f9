#pragma once
// The control groups a worker's tree runs in, where the system gives us
// any: one for the worker's guard, and below it "tree" for everything the
// worker starts. No controller is enabled in them, so the guard's group may
// hold a process and a group at once.
#include <sys/types.h>

#include <string>

#include "platform/linux/worker_containment.h"

namespace vantor::platform::worker_groups {

struct Placement {
    WorkerContainment how = WorkerContainment::guard;
    std::string group;  // the guard's group; empty with WorkerContainment::guard
    bool scope = false;   // the group is a scope's, which the service manager removes
    int tree_procs = -1;  // the tree group's cgroup.procs, open for writing; the caller closes it

    std::string tree() const { return group + "/tree"; }
};

// Puts the guard `pid`, which has started nobody yet, into a group of its
// own: one we make below our own group where that is ours to divide, else a
// scope the user's service manager makes, with the group delegated to us.
// Placement::how is `guard` when neither could be had.
Placement place_guard(pid_t pid);

// Freezes the tree's group, so that nobody in it runs on while it is
// killed, then kills it; the kernel also kills what a member forks meanwhile.
void end_tree(const Placement& p);

// Once the guard has been reaped: removes the groups, first ending what is
// left in them (members whose guard someone killed; they are ours).
void remove(Placement& p);

}  // namespace vantor::platform::worker_groups
