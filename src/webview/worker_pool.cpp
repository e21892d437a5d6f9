#include "webview/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/panic.h"
#include "core/thread.h"

namespace vantor::webview {

struct WorkerPool::Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopped = false;
};

namespace {

void worker_loop(std::shared_ptr<WorkerPool::Shared> s) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(s->mutex);
            ++s->idle;
            s->ready.wait(lock, [&] { return s->stopped || !s->tasks.empty(); });
            --s->idle;
            if (s->tasks.empty()) {
                --s->threads;
                return;
            }
            task = std::move(s->tasks.front());
            s->tasks.pop_front();
        }
        try {
            try {
                task();
            } catch (...) {
                panic_from_current_exception();
            }
        } catch (const Panic&) {
            // Reported by the hook; the task's responder answers on release.
        }
    }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads) : shared_(std::make_shared<Shared>()), wanted_(threads ? threads : 1) {}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
        dropped.swap(shared_->tasks);
    }
    shared_->ready.notify_all();
    // Destroyed outside the lock: what a task owns may answer a call on the way.
}

bool WorkerPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopped) return false;
        // Threads are started on demand, up to the pool size.
        if (shared_->idle > shared_->tasks.size() || shared_->threads >= wanted_) {
            shared_->tasks.push_back(std::move(task));
            shared_->ready.notify_one();
            return true;
        }
        ++shared_->threads;
    }
    // The new thread is started before the task is queued, so a task that no
    // thread could ever run is refused instead of being left in the queue.
    auto s = shared_;
    bool started = static_cast<bool>(spawn_thread([s] { worker_loop(s); }));
    std::lock_guard lock(shared_->mutex);
    if (!started && --shared_->threads == 0) return false;
    if (shared_->stopped) return false;
    shared_->tasks.push_back(std::move(task));
    shared_->ready.notify_one();
    return true;
}

}  // namespace vantor::webview
