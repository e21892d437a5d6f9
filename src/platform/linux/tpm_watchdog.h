#pragma once
// Runs one TPM operation on a thread of its own and waits for it at most
// `limit`. Socket TCTIs ignore the ESAPI timeout and would block for ever on
// a simulator or daemon that stopped answering; the caller must not. A late
// operation finishes (and releases its handles) on its own thread, and its
// answer is dropped. While such an operation is still out, further ones fail
// at once: a TPM that stopped answering costs the caller one wait, not one
// per call, and no thread piles up behind it. An operation that answered in
// time is joined, so nothing of its thread (the crypto library's per-thread
// cleanup included) still runs when the caller goes on, or the process ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"
#include "core/thread.h"
#include "platform/device_key.h"
#include "platform/linux/tpm_device_key.h"

namespace vantor::platform::tpm {

inline std::atomic<int>& abandoned_operations() {
    static std::atomic<int> n{0};
    return n;
}

// A TPM that did not answer (in time, or an earlier call is still out) fails
// as not answering, so that callers decide on that without reading the text.
template <class T, class Fn>
DeviceKeyResult<T> within(std::chrono::milliseconds limit, Fn fn) {
    using Kind = DeviceKeyError::Kind;
    if (abandoned_operations().load() > 0)
        return std::unexpected(DeviceKeyError(std::string(kNoAnswer) + "（上一次操作仍未返回）", Kind::not_answering));
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        std::optional<Result<T>> answer;
        bool abandoned = false;
    };
    auto shared = std::make_shared<Shared>();
    auto operation = [shared, fn = std::move(fn)]() mutable {
        Result<T> r = fail("TPM 操作中断");
        try {
            r = fn();
        } catch (const std::exception& e) {
            r = fail(std::string("TPM 操作中断：") + e.what());
        }
        std::lock_guard lock(shared->m);
        if (shared->abandoned) abandoned_operations().fetch_sub(1);
        shared->answer = std::move(r);
        shared->cv.notify_all();
    };
    auto started = spawn_thread(std::move(operation), ThreadOptions{.detached = false});
    if (!started) return fail("TPM 操作无法开始：" + started.error());
    std::unique_lock lock(shared->m);
    if (!shared->cv.wait_for(lock, limit, [&] { return shared->answer.has_value(); })) {
        shared->abandoned = true;
        abandoned_operations().fetch_add(1);
        lock.unlock();
        started->detach();
        return std::unexpected(
            DeviceKeyError(std::string(kNoAnswer) + "（" + std::to_string(limit.count()) + " ms 内）", Kind::not_answering));
    }
    auto answer = std::move(*shared->answer);
    lock.unlock();
    started->join();
    if (!answer) return fail(std::move(answer.error()));
    return std::move(*answer);
}

}  // namespace vantor::platform::tpm
