#pragma once
// The shell's small asynchronous runtime: a few threads that run tasks which
// may block (user verification waits for the user). A panic in a task ends
// that task only; the thread goes on with the next one. Tasks start in the
// order they were handed in, so a pool of one thread runs them in that order.
#include <cstddef>
#include <functional>
#include <memory>

namespace vantor::webview {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();  // stop()
    // Takes no more tasks and drops the queued ones here, on the caller's
    // thread; running ones finish on their own.
    void stop();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when the pool is stopped or no thread could be started.
    bool spawn(std::function<void()> task);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::size_t wanted_;
};

}  // namespace vantor::webview
