#pragma once
// Stand-in command bodies for the bridge fuzz target: they record what the
// command table decoded for them and answer a fixed value of the right type.
#include <optional>
#include <string>

namespace vantor::fuzz {

struct BodyCall {
    std::string body;                      // the body that ran, "" when none
    std::optional<std::string> text;       // message / name / url
    std::optional<std::string> api_base;   // sidecar_start only
    std::optional<bool> enabled;           // set_capture_protection only
    bool had_state = false;
};

BodyCall& last_body_call();

}  // namespace vantor::fuzz
