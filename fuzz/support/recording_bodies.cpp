/*
 * Builds a copy of the product's command table in which every handler is record, so a call passes
 * the real lookup and argument checks but starts no real work. What the handler saw is left in the
 * one BodyCall behind last_body_call().
 */
#include "support/recording_bodies.h"

#include <vector>

namespace vantor::fuzz {

using commands::ArgType;
using commands::Call;
using commands::Command;

BodyCall& last_body_call() {
    static BodyCall call;
    return call;
}

namespace {

const Command* product_entry(std::string_view name) {
    for (const auto& c : commands::command_table())
        if (c.name == name) return &c;
    return nullptr;
}

Result<Json> record(const Call& c) {
    const Command* entry = product_entry(c.name);
    BodyCall& call = last_body_call();
    call.body = std::string(c.name);
    call.had_state = entry->needs != commands::Needs::nothing && c.ctx.state != nullptr;
    // Fields for undeclared parameters keep what an earlier call left, unless the reader resets
    // the record in between.
    for (const auto& p : entry->params) {
        switch (p.type) {
            case ArgType::string: call.text = c.text(p.key); break;
            case ArgType::boolean: call.enabled = c.flag(p.key); break;
            case ArgType::optional_string: call.api_base = c.optional_text(p.key); break;
        }
    }
    // Echoes the message; text was filled by the loop above.
    if (c.name == "sign_message") return Json(*call.text);
    return Json(nullptr);
}

}  // namespace

std::span<const Command> recording_table() {
    static const std::vector<Command> table = [] {
        std::vector<Command> t(commands::command_table().begin(), commands::command_table().end());
        for (auto& c : t) c.handler = record;
        return t;
    }();
    return table;
}

}  // namespace vantor::fuzz
