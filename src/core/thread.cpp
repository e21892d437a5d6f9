#include "core/thread.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "core/panic.h"

// POSIX threads are available on both targets (mingw-w64's posix flavour
// ships winpthreads) and, unlike std::thread, take a stack size.
namespace vantor {

struct JoinHandle::Impl {
    pthread_t thread{};
    std::atomic<bool> ok{false};
    std::function<void()> body;
    // Whoever of the thread and a detach comes second frees this.
    std::atomic<bool> released{false};
};

namespace {

void* thread_entry(void* arg) {
    auto* impl = static_cast<JoinHandle::Impl*>(arg);
    try {
        try {
            impl->body();
            impl->ok = true;
        } catch (...) {
            panic_from_current_exception();
        }
    } catch (const Panic&) {
        // The hook has reported it; only this thread ends.
    }
    impl->body = nullptr;
    if (impl->released.exchange(true)) delete impl;
    return nullptr;
}

struct DetachedBox {
    std::function<void()> body;
};

void* detached_entry(void* arg) {
    // Ownership is taken first, so the box is freed however the body ends.
    std::unique_ptr<DetachedBox> box(static_cast<DetachedBox*>(arg));
    try {
        try {
            box->body();
        } catch (...) {
            panic_from_current_exception();
        }
    } catch (const Panic&) {
    }
    return nullptr;
}

}  // namespace

JoinHandle::JoinHandle(JoinHandle&& o) noexcept : impl_(o.impl_) { o.impl_ = nullptr; }
JoinHandle& JoinHandle::operator=(JoinHandle&& o) noexcept {
    if (this != &o) {
        // Blocks until the thread already held has ended; overwriting impl_ would lose its only
        // handle.
        if (impl_) join();
        impl_ = o.impl_;
        o.impl_ = nullptr;
    }
    return *this;
}

JoinHandle::~JoinHandle() {
    // A joinable handle dropped unjoined: join so the Impl is not freed under the thread.
    if (impl_) join();
}

bool JoinHandle::join() {
    // An empty or already joined handle gives false, the same as a panicked body; ask joinable()
    // beforehand to tell them apart.
    if (!impl_) return false;
    pthread_join(impl_->thread, nullptr);
    bool ok = impl_->ok;
    delete impl_;
    impl_ = nullptr;
    return ok;
}

void JoinHandle::detach() {
    if (!impl_) return;
    pthread_detach(impl_->thread);
    if (impl_->released.exchange(true)) delete impl_;
    impl_ = nullptr;
}

Result<JoinHandle> spawn_thread(std::function<void()> body, ThreadOptions options) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (options.stack_size) pthread_attr_setstacksize(&attr, options.stack_size);
    int rc;
    if (options.detached) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        auto* box = new DetachedBox{std::move(body)};
        pthread_t t;
        rc = pthread_create(&t, &attr, detached_entry, box);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            // No thread started, so the box is still ours to free.
            delete box;
            return fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
        }
        // Success with an empty handle: a detached thread cannot be joined, so joinable() is false
        // here.
        return JoinHandle{};
    }
    auto* impl = new JoinHandle::Impl;
    impl->body = std::move(body);
    rc = pthread_create(&impl->thread, &attr, thread_entry, impl);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete impl;
        return fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    }
    return JoinHandle{impl};
}

}  // namespace vantor
