/*
 * Carries tasks from any thread to the main thread through one locked queue. A post asks for a
 * wake only when none is pending, drain() clears that mark and runs what it took, and stop() hands
 * back the outstanding request.
 */
#include "webview/posted_tasks.h"

#include "core/main_thread_boundary.h"

namespace vantor::webview {

void PostedTasks::wake_locked() {
    if (pending_ == 0 && wake_ && !queue_.empty()) pending_ = wake_();
}

void PostedTasks::set_wake(Wake wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void PostedTasks::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    wake_locked();
}

void PostedTasks::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so the tasks run without the lock; a task that posts would otherwise lock
        // the same mutex again.
        batch.swap(queue_);
        pending_ = 0;
    }
    for (auto& task : batch) main_thread_boundary([&] { task(); });
}

void PostedTasks::defer_drain() {
    std::lock_guard lock(mutex_);
    pending_ = 0;
}

void PostedTasks::rewake() {
    std::lock_guard lock(mutex_);
    wake_locked();
}

std::uintptr_t PostedTasks::stop() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
    std::uintptr_t pending = pending_;
    pending_ = 0;
    return pending;
}

}  // namespace vantor::webview
