#pragma once
// What the shell and the worker guard say to each other. The guard is the
// small program every worker is started under: the worker's parent and a
// child subreaper, so every descendant of the worker, whatever it does,
// stays below it until the guard has reaped it. It runs until the last of
// them has ended, and then exits: its exit means the tree is gone.
#include <cstdint>

namespace vantor::platform::worker_guard {

inline constexpr const char* kProgramName = "vantor-worker-guard";

// The guard's end of its control socket.
inline constexpr int kControlFd = 3;

// Shell to guard, one byte each. kStartInGroup comes with a descriptor
// (SCM_RIGHTS): the cgroup.procs file of the group the worker's tree is to
// run in. The guard itself stays in the group above it, so that it can
// still reap what a kill of the tree's group ends.
inline constexpr char kStart = 's';         // the guard is where it belongs now: start the worker
inline constexpr char kStartInGroup = 'g';  // the same, the worker in the tree's group
inline constexpr char kKill = 'k';          // end the worker's whole tree

// Guard to shell. A closed shell end is no reason to end anything: the
// worker runs on when the shell exits.
enum class Report : std::int32_t {
    started = 1,       // value: the worker's pid
    exec_failed = 2,   // value: errno of the worker's exec
    worker_ended = 3,  // value: the worker's wait status
    killed = 4,        // value: 1 when the worker itself was still running
};

struct Message {
    Report kind;
    std::int32_t value;
};

}  // namespace vantor::platform::worker_guard
