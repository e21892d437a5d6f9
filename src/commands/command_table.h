#pragma once
// The twelve commands offered to the page: exact, case-sensitive names,
// argument decoding, and where each body runs.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"

namespace vantor::commands {

struct CommandContext {
    AppState* state = nullptr;        // null while no AppState is managed
    void* native_window = nullptr;    // the calling page's window; null when it has none
    std::shared_ptr<EventSink> events;
    // Runs a task on the shell's worker pool; false when it cannot.
    std::function<bool(std::function<void()>)> spawn_async;
};

// Compact JSON on success, the error text on failure. Called exactly once,
// on the calling thread for sync commands, on a worker for async ones.
using Reply = std::function<void(Result<std::string>)>;

inline constexpr std::array<std::string_view, 12> kCommandNames = {
    "identity_info", "identity_ensure", "sign_message",  "hello_verify",  "hello_available", "guard_report",
    "assert_no_bypass", "sidecar_start", "sidecar_list", "sidecar_cancel", "open_external", "set_capture_protection",
};

// False when `name` is not in the table (reply is not called; the bridge
// answers with its own rejection). Argument faults are replied as errors
// naming the command and the key; the body does not run then. A panic in a
// sync body propagates to the caller (the event loop).
bool dispatch(std::string_view name, const Json& args, const CommandContext& ctx, Reply reply);

}  // namespace vantor::commands
