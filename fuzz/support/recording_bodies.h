#pragma once
// The command table with recording handlers in place of the real ones, for
// the bridge fuzz target: each records what the table decoded for it and
// answers a fixed value of the right form. Names, places, needs and declared
// arguments are the product table's own.
#include <optional>
#include <span>
#include <string>

#include "commands/command_table.h"

namespace vantor::fuzz {

struct BodyCall {
    std::string body;                      // the body that ran, "" when none
    std::optional<std::string> text;       // message / name / url
    std::optional<std::string> api_base;   // sidecar_start only
    std::optional<bool> enabled;           // set_capture_protection only
    bool had_state = false;
};

BodyCall& last_body_call();

std::span<const commands::Command> recording_table();

}  // namespace vantor::fuzz
