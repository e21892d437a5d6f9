#pragma once
// Work posted from any thread for the main thread: one queue, run in the
// order posted, and at most one wake of the event loop pending however many
// tasks arrive, so a burst of replies costs one wake. Each backend brings
// only the wake (an idle source, a window message).
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace vantor::webview {

class PostedTasks {
public:
    // Asks the event loop to call drain() soon. Called with the queue's lock
    // held, from any thread; returns what names the request (a source id,
    // say), never 0.
    using Wake = std::function<std::uintptr_t()>;

    // From now on posts wake the loop; tasks already queued wait for
    // rewake().
    void set_wake(Wake wake);
    void post(std::function<void()> task);  // any thread
    // Main thread: runs the tasks queued now, in order, each at the
    // main-thread boundary; what they post goes to the next wake.
    void drain();
    // The wake came while the loop cannot run tasks yet (still starting up):
    // they stay queued until rewake().
    void defer_drain();
    // Wakes the loop again when tasks are waiting and no wake is pending.
    void rewake();
    // No more wakes; returns the request still pending (0: none) for the
    // backend to withdraw.
    std::uintptr_t stop();

private:
    void wake_locked();

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    Wake wake_;
    std::uintptr_t pending_ = 0;
};

}  // namespace vantor::webview
