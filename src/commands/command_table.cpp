#include "commands/command_table.h"

#include "commands/capture_protection.h"
#include "commands/open_external.h"
#include "guard/guard_report.h"
#include "guard/startup_check.h"
#include "identity/identity_service.h"
#include "identity/message_signing.h"
#include "identity/user_verification.h"
#include "sidecar/launcher.h"
#include "updater/update_service.h"

namespace vantor::commands {

namespace {

// Keeps failure apart from a negative result: a successful false becomes the Json value false,
// while an error stays an error.
template <class T>
Result<Json> as_json(Result<T> r) {
    if (!r) return fail(std::move(r.error()));
    return Json(std::move(*r));
}

constexpr Param kMessage[] = {{"message", ArgType::string}};
constexpr Param kName[] = {{"name", ArgType::string}};
constexpr Param kSidecarStart[] = {{"name", ArgType::string}, {"apiBase", ArgType::optional_string}};
constexpr Param kUrl[] = {{"url", ArgType::string}};
constexpr Param kEnabled[] = {{"enabled", ArgType::boolean}};

// The null test matters for sign_message, which declares Needs::nothing and so gets past dispatch
// with no state. It then signs with no cached identity instead of dereferencing null.
std::optional<identity::IdentityInfo> cached(const Call& c) {
    return c.ctx.state ? identity::cached_identity(c.ctx.state->identity_cache) : std::nullopt;
}

const identity::DeviceKeyOpener& device_key(const Call& c) {
    return c.ctx.state ? c.ctx.state->device_key : identity::kSystemDeviceKey;
}

const identity::DeviceKeyOpener& signing_key(const Call& c) {
    return c.ctx.state ? c.ctx.state->signing_key : identity::kExistingDeviceKey;
}

// A device-key operation can take a TPM hundreds of milliseconds, so the
// commands that use the key or the identity cache run on the signer: the
// window goes on meanwhile, and they still see each other's effects and
// answer in the order they were called.
constexpr Command kCommands[] = {
    {"identity_info", Runs::in_order, Needs::identity_cache, {},
     [](const Call& c) -> Result<Json> {
         auto id = cached(c);
         // An empty cache is a normal answer here, null and not an error; identity_ensure is the
         // entry that can fail.
         return id ? id->to_json() : Json(nullptr);
     }},
    {"identity_ensure", Runs::in_order, Needs::identity_cache, {},
     [](const Call& c) -> Result<Json> {
         auto id = identity::ensure_identity(c.state().identity_cache, device_key(c));
         if (!id) return fail(std::move(id.error()));
         return id->to_json();
     }},
    // Signs with the key of the identity reported to the page, when one is cached.
    {"sign_message", Runs::in_order, Needs::nothing, kMessage,
     [](const Call& c) {
         return as_json(identity::sign_message_text(c.text("message"), cached(c), signing_key(c)));
     }},
    {"hello_verify", Runs::async, Needs::nothing, kMessage,
     [](const Call& c) { return as_json(identity::verify_user(c.text("message"))); }},
    {"hello_available", Runs::async, Needs::nothing, {},
     [](const Call&) { return as_json(identity::user_verification_available()); }},
    // The backend is the cached identity's; "unknown" when nothing is cached or the lock is unusable.
    {"guard_report", Runs::in_order, Needs::identity_cache, {},
     [](const Call& c) -> Result<Json> {
         auto id = cached(c);
         return guard::collect_guard_report(id ? id->backend : "unknown").to_json();
     }},
    // The start-up check, run again on demand.
    {"assert_no_bypass", Runs::sync, Needs::nothing, {},
     [](const Call&) -> Result<Json> {
         auto findings = guard::scan_bypass_env();
         if (auto ok = guard::startup_check(findings); !ok) return fail(std::move(ok.error()));
         return findings.to_json();
     }},
    {"sidecar_start", Runs::sync, Needs::sidecar_registry, kSidecarStart,
     [](const Call& c) {
         return as_json(sidecar::start_sidecar(c.state().sidecar_registry, c.ctx.events, c.text("name"),
                                               c.optional_text("apiBase"), sidecar::AppRootSource::current()));
     }},
    {"sidecar_list", Runs::sync, Needs::sidecar_registry, {},
     [](const Call& c) -> Result<Json> { return sidecar::list_sidecars(c.state().sidecar_registry); }},
    {"sidecar_cancel", Runs::sync, Needs::sidecar_registry, kName,
     [](const Call& c) { return as_json(sidecar::cancel_sidecar(c.state().sidecar_registry, c.text("name"))); }},
    {"open_external", Runs::sync, Needs::nothing, kUrl, [](const Call& c) { return as_json(open_external(c.text("url"))); }},
    // The calling page's window first, then `enabled`.
    {"set_capture_protection", Runs::sync, Needs::nothing, kEnabled,
     [](const Call& c) { return as_json(set_capture_protection(c.ctx.native_window, c.flag("enabled"))); }},
    // Beside the twelve: the updater's two. Both wait on the network.
    {"update_check", Runs::async, Needs::nothing, {},
     [](const Call&) -> Result<Json> { return updater::check_for_update(); }},
    // On Windows the installer needs the program gone: it ends once answered.
    {"update_install", Runs::async, Needs::nothing, {},
     [](const Call& c) -> Result<Json> {
         auto r = updater::install_update(c.ctx.events);
         if (r && (*r)["state"] == "restarting" && c.ctx.quit) c.ctx.quit();
         return r;
     }},
};

// The bridge's own refusals, naming the command and the key.
Status check_args(std::string_view name, std::span<const Param> params, const Json& args) {
    // Parameters are checked in declared order and the first bad one is reported. Keys the entry
    // doesn't declare are ignored.
    for (const Param& p : params) {
        auto it = args.find(p.key);
        const char* want = nullptr;
        switch (p.type) {
            case ArgType::string:
                if (it != args.end() && !it->is_string()) want = "字符串";
                break;
            case ArgType::boolean:
                if (it != args.end() && !it->is_boolean()) want = "布尔值";
                break;
            case ArgType::optional_string:
                if (it != args.end() && !it->is_string() && !it->is_null()) want = "字符串或 null";
                break;
        }
        // A missing required key is reported as missing, as want is still null then. For
        // sidecar_start, leaving out apiBase passes, while apiBase 5 is neither string nor null,
        // so want is set and the call is refused below.
        if (it == args.end() && p.type != ArgType::optional_string)
            return fail("命令 " + std::string(name) + " 缺少参数 " + p.key);
        if (want) return fail("命令 " + std::string(name) + " 的参数 " + p.key + " 类型错误：应为" + want);
    }
    return {};
}

Result<std::string> run(const Command& command, const Call& call) {
    auto result = command.handler(call);
    if (!result) return fail(std::move(result.error()));
    return to_compact(*result);
}

}  // namespace

std::optional<std::string> Call::optional_text(const char* key) const {
    auto it = args_.find(key);
    // Absent and null both give nullopt, but an empty string is passed on as a value.
    if (it == args_.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

std::span<const Command> command_table() { return kCommands; }

void dispatch(std::span<const Command> table, std::string_view name, const Json& args, const CommandContext& ctx,
              Answer answer) {
    const Command* command = nullptr;
    for (const auto& c : table)
        if (c.name == name) command = &c;
    if (!command) return answer.reject("未知命令: " + std::string(name));
    if (command->needs != Needs::nothing && !ctx.state)
        return answer.reject("命令 " + std::string(name) + " 缺少托管状态 AppState");
    if (auto ok = check_args(name, command->params, args); !ok) return answer.reject(std::move(ok.error()));

    if (command->runs == Runs::sync) return answer.send(run(*command, Call(name, args, ctx)));
    // The task owns copies of what the call refers to, AppState included.
    auto task = [command, name = std::string(name), args, ctx, answer] {
        answer.send(run(*command, Call(name, args, ctx)));
    };
    if (command->runs == Runs::in_order) {
        // Without a signer thread the body runs here, as a sync one would;
        // nothing is queued then, so the order still holds.
        if (!ctx.spawn_in_order || !ctx.spawn_in_order(task)) task();
        return;
    }
    if (!ctx.spawn_async || !ctx.spawn_async(task)) answer.reject("无法启动异步任务");
}

}  // namespace vantor::commands
