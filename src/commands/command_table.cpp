#include "commands/command_table.h"

#include <optional>

#include "commands/bodies.h"

namespace vantor::commands {

namespace {

std::string json_text(const Json& j) { return to_compact(j); }

// Argument decoding: the bridge's own texts, naming the command and the key.
class Args {
public:
    Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

    Result<std::string> string(const char* key) const {
        auto it = args_.find(key);
        if (it == args_.end()) return missing(key);
        if (!it->is_string()) return wrong_type(key, "字符串");
        return it->get<std::string>();
    }
    Result<bool> boolean(const char* key) const {
        auto it = args_.find(key);
        if (it == args_.end()) return missing(key);
        if (!it->is_boolean()) return wrong_type(key, "布尔值");
        return it->get<bool>();
    }
    // Absent or null: nullopt.
    Result<std::optional<std::string>> optional_string(const char* key) const {
        auto it = args_.find(key);
        if (it == args_.end() || it->is_null()) return std::optional<std::string>{};
        if (!it->is_string()) return wrong_type(key, "字符串或 null");
        return std::optional<std::string>(it->get<std::string>());
    }

private:
    std::unexpected<std::string> missing(const char* key) const {
        return fail("命令 " + std::string(command_) + " 缺少参数 " + key);
    }
    std::unexpected<std::string> wrong_type(const char* key, const char* want) const {
        return fail("命令 " + std::string(command_) + " 的参数 " + key + " 类型错误：应为" + want);
    }
    std::string_view command_;
    const Json& args_;
};

// The commands that borrow AppState; it is taken before any JSON argument.
bool uses_state(std::string_view name) {
    return name == "identity_info" || name == "identity_ensure" || name == "guard_report" ||
           name == "sidecar_start" || name == "sidecar_list" || name == "sidecar_cancel";
}

template <class T, class F>
Result<std::string> map_json(Result<T> r, F&& to_json) {
    if (!r) return fail(std::move(r.error()));
    return json_text(to_json(*r));
}

template <class T>
Result<std::string> as_json(Result<T> r) {
    return map_json(std::move(r), [](const T& v) { return Json(v); });
}

Result<std::string> run_sync(std::string_view name, const Json& args, const CommandContext& ctx) {
    Args a(name, args);
    AppState* st = ctx.state;
    if (uses_state(name) && !st) return fail("命令 " + std::string(name) + " 缺少托管状态 AppState");
    if (name == "identity_info") return json_text(identity_info(*st));
    if (name == "identity_ensure") return as_json(identity_ensure(*st));
    if (name == "sign_message") {
        auto message = a.string("message");
        if (!message) return fail(message.error());
        return as_json(sign_message(st, *message));
    }
    if (name == "guard_report") return json_text(guard_report(*st));
    if (name == "assert_no_bypass") return as_json(assert_no_bypass());
    if (name == "sidecar_start") {
        auto sidecar = a.string("name");
        if (!sidecar) return fail(sidecar.error());
        auto api_base = a.optional_string("apiBase");
        if (!api_base) return fail(api_base.error());
        return as_json(sidecar_start(*st, ctx.events, *sidecar, *api_base));
    }
    if (name == "sidecar_list") return json_text(sidecar_list(*st));
    if (name == "sidecar_cancel") {
        auto sidecar = a.string("name");
        if (!sidecar) return fail(sidecar.error());
        return as_json(sidecar_cancel(*st, *sidecar));
    }
    if (name == "open_external") {
        auto url = a.string("url");
        if (!url) return fail(url.error());
        return as_json(open_external(*url));
    }
    // set_capture_protection: the calling window first, then `enabled`.
    auto enabled = a.boolean("enabled");
    if (!enabled) return fail(enabled.error());
    return as_json(set_capture_protection(ctx.native_window, *enabled));
}

}  // namespace

bool dispatch(std::string_view name, const Json& args, const CommandContext& ctx, Reply reply) {
    bool known = false;
    for (auto n : kCommandNames) known = known || n == name;
    if (!known) return false;

    if (name == "hello_verify" || name == "hello_available") {
        std::optional<std::string> message;
        if (name == "hello_verify") {
            auto m = Args(name, args).string("message");
            if (!m) {
                reply(fail(m.error()));
                return true;
            }
            message = std::move(*m);
        }
        bool verify = name == "hello_verify";
        auto task = [verify, message = std::move(message), reply]() mutable {
            reply(verify ? as_json(hello_verify(*message)) : as_json(hello_available()));
        };
        if (!ctx.spawn_async || !ctx.spawn_async(task)) reply(fail("无法启动异步任务"));
        return true;
    }
    reply(run_sync(name, args, ctx));
    return true;
}

}  // namespace vantor::commands
