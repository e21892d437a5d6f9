#pragma once
// The commands offered to the page (the twelve and the updater's two), as one table: each entry's exact,
// case-sensitive name, where it runs, what it needs of AppState, the
// arguments it declares, and its handler, which calls the module that does
// the work. The table also refuses what is not in it.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "core/answer.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"

namespace vantor::commands {

struct CommandContext {
    AppState* state = nullptr;        // null while no AppState is managed
    std::shared_ptr<const void> hold;  // keeps `state` alive while a task off the event loop uses it
    void* native_window = nullptr;    // the calling page's window; null when it has none
    std::shared_ptr<EventSink> events;
    // Runs a task on the shell's worker pool; false when it cannot.
    std::function<bool(std::function<void()>)> spawn_async;
    // Runs a task on the signer: one thread, one task at a time, in the order
    // handed in; false when it cannot. Without it, such commands run here.
    std::function<bool(std::function<void()>)> spawn_in_order;
    // Ends the event loop (any thread); the answer already sent still arrives.
    std::function<void()> quit;
};

// On the event loop; on the worker pool; or on the signer, off the event loop
// but answered in call order.
enum class Runs { sync, async, in_order };
enum class Needs { nothing, identity_cache, sidecar_registry };
enum class ArgType { string, boolean, optional_string };  // optional: absent or null

struct Param {
    const char* key;
    ArgType type;
};

// One call, its declared arguments already checked: the accessors cannot fail.
class Call {
public:
    Call(std::string_view name, const Json& args, const CommandContext& ctx) : name(name), ctx(ctx), args_(args) {}
    std::string text(const char* key) const { return args_.at(key).get<std::string>(); }
    bool flag(const char* key) const { return args_.at(key).get<bool>(); }
    std::optional<std::string> optional_text(const char* key) const;
    AppState& state() const { return *ctx.state; }  // entries that need it only

    std::string_view name;
    const CommandContext& ctx;

private:
    const Json& args_;
};

struct Command {
    std::string_view name;
    Runs runs;
    Needs needs;
    std::span<const Param> params;
    Result<Json> (*handler)(const Call&);
};

std::span<const Command> command_table();

// Answers every call exactly once. A name not in `table` (compared exactly),
// a missing managed state, or a missing or mistyped argument is refused with
// a text naming the command and the key, and no handler runs. Sync handlers
// run here; a panic in one propagates to the caller (the event loop). A panic
// in a task elsewhere ends that task, and its call is rejected as unanswered.
void dispatch(std::span<const Command> table, std::string_view name, const Json& args, const CommandContext& ctx,
              Answer answer);
inline void dispatch(std::string_view name, const Json& args, const CommandContext& ctx, Answer answer) {
    dispatch(command_table(), name, args, ctx, std::move(answer));
}

}  // namespace vantor::commands
