/*
 * Ties a Win32 handle to a scope through a move-only owner. Moving leaves the source null, so the
 * handle is not closed twice, and the destructor, out and assignment all close through reset,
 * which skips null and INVALID_HANDLE_VALUE.
 */
#pragma once
// Owners for kernel handles: closed on every path.
#include <windows.h>

#include <utility>

namespace vantor::platform::win {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    ~UniqueHandle() { reset(); }

    // CreateFileW and CreateToolhelp32Snapshot fail with INVALID_HANDLE_VALUE,
    // most others with null.
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }
    HANDLE get() const { return h_; }
    // Closes the current handle first, since the API writing through this pointer would otherwise
    // overwrite and leak it.
    HANDLE* out() {
        reset();
        return &h_;
    }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

}  // namespace vantor::platform::win
