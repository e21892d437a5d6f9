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

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
        shared_->tasks.clear();
    }
    shared_->ready.notify_all();
}

bool WorkerPool::spawn(std::function<void()> task) {
    bool start_thread = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopped) return false;
        shared_->tasks.push_back(std::move(task));
        // Threads are started on demand, up to the pool size.
        if (shared_->idle < shared_->tasks.size() && shared_->threads < wanted_) {
            ++shared_->threads;
            start_thread = true;
        }
    }
    if (start_thread) {
        auto s = shared_;
        if (!spawn_thread([s] { worker_loop(s); })) {
            std::lock_guard lock(shared_->mutex);
            --shared_->threads;
            if (shared_->threads == 0) {
                shared_->tasks.pop_back();
                return false;
            }
        }
    }
    shared_->ready.notify_one();
    return true;
}

}  // namespace vantor::webview
