#include "webview/idle_collection.h"

namespace vantor::webview {

std::optional<IdleCollection::Duration> IdleCollection::on_activity(Clock::time_point now) {
    if (now > last_activity_) last_activity_ = now;
    if (pending_) return std::nullopt;
    pending_ = true;
    return quiet_;
}

IdleCollection::Check IdleCollection::on_check(Clock::time_point now) {
    if (!pending_) return {};
    auto quiet_for = now - last_activity_;
    if (quiet_for >= quiet_) {
        pending_ = false;
        return {true, std::nullopt};
    }
    // Rounded up, so that the next check is never early by a fraction.
    return {false, std::chrono::ceil<Duration>(quiet_ - quiet_for)};
}

}  // namespace vantor::webview
