#pragma once
// A value behind a mutex that is poisoned for the rest of the run when a
// holder unwinds (panic or exception) while holding it. Writers then fail with
// "锁失败"; readers give their empty answer.
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "core/result.h"

namespace vantor {

inline constexpr const char* kLockFailed = "锁失败";

template <class T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    class Lock {
    public:
        explicit Lock(Guarded& g) : g_(&g), lock_(g.mutex_), uncaught_(std::uncaught_exceptions()) {}
        Lock(Lock&& o) noexcept : g_(std::exchange(o.g_, nullptr)), lock_(std::move(o.lock_)), uncaught_(o.uncaught_) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock() {
            if (g_ && std::uncaught_exceptions() > uncaught_) g_->poisoned_ = true;
        }
        T& operator*() { return g_->value_; }
        T* operator->() { return &g_->value_; }

    private:
        Guarded* g_;
        std::unique_lock<std::mutex> lock_;
        int uncaught_;
    };

    // nullopt when poisoned.
    std::optional<Lock> lock() {
        Lock l(*this);
        if (poisoned_) return std::nullopt;
        return std::optional<Lock>(std::move(l));
    }

    // Runs f on the value under the lock; "锁失败" when poisoned.
    template <class F>
    auto with(F&& f) -> Result<decltype(f(std::declval<T&>()))> {
        auto l = lock();
        if (!l) return fail(kLockFailed);
        if constexpr (std::is_void_v<decltype(f(std::declval<T&>()))>) {
            f(**l);
            return {};
        } else {
            return f(**l);
        }
    }

    bool poisoned() {
        std::lock_guard g(mutex_);
        return poisoned_;
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // guarded by mutex_
    T value_{};
};

}  // namespace vantor
