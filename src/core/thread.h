#pragma once
// Threads of our own always start through spawn_thread: a panic (or any
// exception, turned into one) ends only that thread after the hook has run.
#include <cstddef>
#include <functional>

#include "core/result.h"

namespace vantor {

struct ThreadOptions {
    std::size_t stack_size = 0;  // 0: the platform's default
    bool detached = true;
};

class JoinHandle {
public:
    JoinHandle() = default;
    JoinHandle(JoinHandle&&) noexcept;
    JoinHandle& operator=(JoinHandle&&) noexcept;
    ~JoinHandle();  // joins when not joined yet, so the thread never outlives its state
    // True when the body finished without panicking.
    bool join();
    // Lets the thread run on and end by itself; the handle is empty afterwards.
    void detach();
    bool joinable() const { return impl_ != nullptr; }

    struct Impl;
    explicit JoinHandle(Impl* impl) : impl_(impl) {}

private:
    Impl* impl_ = nullptr;
};

// Fails with the system's text when the thread cannot be created.
Result<JoinHandle> spawn_thread(std::function<void()> body, ThreadOptions options = {});

}  // namespace vantor
