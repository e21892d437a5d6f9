#pragma once
// The bodies of the twelve commands, one file per concern. The dispatch table
// (command_table.cpp) decodes arguments and calls these.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "commands/app_state.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"

namespace vantor::commands {

// identity_commands.cpp
Json identity_info(AppState& state);
Result<Json> identity_ensure(AppState& state);
// Signs with the key of the identity in `state`'s cache, if any.
Result<std::string> sign_message(AppState* state, const std::string& message);
// hello_commands.cpp
Result<std::string> hello_verify(const std::string& message);
Result<bool> hello_available();
// guard_commands.cpp
Json guard_report(AppState& state);
// assert_no_bypass.cpp
Result<Json> assert_no_bypass();
// sidecar_commands.cpp
Result<std::uint32_t> sidecar_start(AppState& state, std::shared_ptr<EventSink> events, const std::string& name,
                                    const std::optional<std::string>& api_base);
Json sidecar_list(AppState& state);
Result<bool> sidecar_cancel(AppState& state, const std::string& name);
// open_external.cpp
Result<std::nullptr_t> open_external(const std::string& url);
// capture_protection.cpp; native_window is null when the calling page has none.
Result<std::string> set_capture_protection(void* native_window, bool enabled);

}  // namespace vantor::commands
