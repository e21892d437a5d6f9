#include "support/recording_bodies.h"

#include "commands/bodies.h"

namespace vantor::fuzz {

BodyCall& last_body_call() {
    static BodyCall call;
    return call;
}

}  // namespace vantor::fuzz

namespace vantor::commands {

using fuzz::last_body_call;

namespace {
void record(const char* body, AppState* state = nullptr) {
    last_body_call().body = body;
    last_body_call().had_state = state != nullptr;
}
}  // namespace

Json identity_info(AppState& state) {
    record("identity_info", &state);
    return nullptr;
}
Result<Json> identity_ensure(AppState& state) {
    record("identity_ensure", &state);
    return fail("ensure");
}
Result<std::string> sign_message(AppState*, const std::string& message) {
    record("sign_message");
    last_body_call().text = message;
    return message;
}
Result<std::string> hello_verify(const std::string& message) {
    record("hello_verify");
    last_body_call().text = message;
    return std::string("canceled");
}
Result<bool> hello_available() {
    record("hello_available");
    return false;
}
Json guard_report(AppState& state) {
    record("guard_report", &state);
    return Json::object();
}
Result<Json> assert_no_bypass() {
    record("assert_no_bypass");
    return Json::object();
}
Result<std::uint32_t> sidecar_start(AppState& state, std::shared_ptr<EventSink>, const std::string& name,
                                    const std::optional<std::string>& api_base) {
    record("sidecar_start", &state);
    last_body_call().text = name;
    last_body_call().api_base = api_base;
    return 42u;
}
Json sidecar_list(AppState& state) {
    record("sidecar_list", &state);
    return Json::array();
}
Result<bool> sidecar_cancel(AppState& state, const std::string& name) {
    record("sidecar_cancel", &state);
    last_body_call().text = name;
    return true;
}
Result<std::nullptr_t> open_external(const std::string& url) {
    record("open_external");
    last_body_call().text = url;
    return nullptr;
}
Result<std::string> set_capture_protection(void*, bool enabled) {
    record("set_capture_protection");
    last_body_call().enabled = enabled;
    return std::string("none");
}

}  // namespace vantor::commands
