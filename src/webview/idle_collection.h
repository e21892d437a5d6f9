#pragma once
// When the shell asks the page's engine to collect its garbage. JavaScriptCore
// collects when allocation reaches its next limit, not when the page goes
// quiet: what a left page built (script objects and the elements they hold)
// waits, often tens of MB, until the next page allocates enough. Once the
// window has been quiet for a while after activity (input, bridge calls,
// events delivered), one full collection gives it back. Never while the user
// works, nothing per frame: a check is scheduled only when activity follows a
// quiet window, and a quiet window is collected once.
#include <chrono>
#include <optional>

namespace vantor::webview {

class IdleCollection {
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::milliseconds;

    explicit IdleCollection(Duration quiet) : quiet_(quiet) {}

    // Activity at `now`. When no check is pending, the caller schedules one
    // after the returned delay.
    std::optional<Duration> on_activity(Clock::time_point now);

    struct Check {
        bool collect = false;             // collect now
        std::optional<Duration> again;    // else check again after this
    };
    // The scheduled check runs at `now`.
    Check on_check(Clock::time_point now);

    Duration quiet() const { return quiet_; }

private:
    Duration quiet_;
    Clock::time_point last_activity_{};
    bool pending_ = false;
};

}  // namespace vantor::webview
