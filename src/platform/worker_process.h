#pragma once
// A worker child process with both output streams piped to us.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace vantor::platform {

enum class ReadStatus { data, end, interrupted, failed };

struct ReadOutcome {
    ReadStatus status = ReadStatus::end;
    std::size_t bytes = 0;  // with data only
};

// The read end of one output pipe; closed when destroyed.
class PipeReadEnd {
public:
    PipeReadEnd() = default;
    explicit PipeReadEnd(std::intptr_t native) : native_(native) {}
    // Linux: `watch` is a pidfd of the worker's guard, owned from now on; its
    // exit ends the stream once what the pipe holds then has been read.
    PipeReadEnd(std::intptr_t native, std::intptr_t watch) : native_(native), watch_(watch) {}
    PipeReadEnd(PipeReadEnd&& o) noexcept;
    PipeReadEnd& operator=(PipeReadEnd&& o) noexcept;
    PipeReadEnd(const PipeReadEnd&) = delete;
    PipeReadEnd& operator=(const PipeReadEnd&) = delete;
    ~PipeReadEnd();

    // One blocking read. An interrupted read is reported, not retried, so
    // the caller's loop decides; a pipe broken by the writer's exit is its
    // end, and so (on Linux) is the end of the worker's whole tree.
    ReadOutcome read(std::span<char> into);
    void close();
    bool is_open() const { return native_ != -1; }

private:
    std::intptr_t native_ = -1;  // descriptor or handle
    std::intptr_t watch_ = -1;
    bool tree_gone_ = false;
    std::size_t left_ = 0;  // once the tree is gone: what the pipe held then, still to read
};

// Our handle on a started worker. Dropping it neither waits for nor ends the
// worker. The handle stays bound to the process it started: once that process
// has ended, its id may belong to someone else, and kill_tree leaves it alone.
class WorkerProcess {
public:
    struct Impl;
    explicit WorkerProcess(std::unique_ptr<Impl> impl);
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    std::uint32_t pid() const;

    // Kills the worker and its whole process tree, and nothing else. False
    // when the worker has already ended; the worker's id is then left alone,
    // but what is left of its tree still ends (on Windows its job; on Linux
    // what is below the worker's guard, or in its control group).
    bool kill_tree();

    // Waits up to `limit` for the worker to end (on Linux: its whole tree);
    // true when it has.
    bool wait_exit(std::chrono::milliseconds limit);

    // Blocks until the worker has ended and releases what the system keeps
    // for it, so no zombie stays behind.
    void wait_and_reap();

    // Test seam: a handle that claims `pid` but is bound to `bound_to`'s
    // process, as the registry would look after that process ended and the
    // system gave its id to another one.
    static std::shared_ptr<WorkerProcess> rebound_for_test(const WorkerProcess& bound_to, std::uint32_t pid);

    // For the platform backend's own helpers.
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

struct WorkerLaunch {
    std::string program;  // a path, or a bare name looked up on the search path (never in the current directory)
    std::vector<std::string> args;
    std::filesystem::path working_dir;  // empty: our current directory
};

struct SpawnedWorker {
    std::shared_ptr<WorkerProcess> process;
    PipeReadEnd out;
    PipeReadEnd err;
};

// Starts the program in a process group of its own, standard input inherited,
// standard output and error each on a new pipe. The error is the system's text.
// Its descendants stay within reach of kill_tree: on Windows they share its
// job; on Linux the worker runs under a guard of ours that stays the
// subreaper of its whole tree, in a control group of its own where the
// system gives us one.
Result<SpawnedWorker> spawn_worker(const WorkerLaunch& launch);

}  // namespace vantor::platform
