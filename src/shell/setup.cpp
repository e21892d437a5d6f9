#include "shell/setup.h"

#include <cstdio>
#include <string>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/panic.h"
#include "core/stderr_line.h"
#include "core/thread.h"
#include "guard/startup_check.h"
#include "identity/identity_service.h"
#include "platform/env.h"
#include "shell/client_log.h"

namespace vantor::shell {

Status setup(webview::App& app) {
    append_log_line("setup: enter");

    auto findings = guard::scan_bypass_env();
    if (app.config().automation) {
        // A test build is driven by WebKitWebDriver, which reaches the engine
        // through this variable; release builds keep refusing it.
        findings = guard::scan_bypass_env(
            [](const char* name) -> std::optional<std::string> {
                if (std::string_view(name) == "WEBKIT_INSPECTOR_SERVER") return std::nullopt;
                return platform::env_var_raw(name);
            },
            platform::current_os());
    }
    if (auto ok = guard::startup_check(findings); !ok) {
        write_stderr_line("[vantor] 启动检查未通过：" + ok.error());
        return ok;
    }

    app.manage(std::make_shared<AppState>());

    // The warm-up owns the application handle so AppState outlives it.
    std::shared_ptr<webview::App> handle = app.shared_from_this();
    auto warm_up = spawn_thread([handle] {
        auto state = handle->state<AppState>();
        if (!state) panic("AppState 未托管");
        identity::run_identity_warmup(state->identity_cache, state->device_key);
    });
    if (!warm_up) panic("identity warm-up task: 无法创建线程: " + warm_up.error());

    append_log_line("setup: ok（webview 已创建）");
    return {};
}

void handle_command(webview::App& app, webview::Request& request, Answer answer) {
    commands::CommandContext ctx;
    auto state = app.state<AppState>();
    ctx.state = state.get();  // managed for the rest of the run once set
    ctx.hold = state;         // and for as long as a task still running needs it
    ctx.native_window = request.window.native_handle();
    ctx.events = app.events();
    std::weak_ptr<webview::App> weak = app.weak_from_this();
    ctx.spawn_async = [weak](std::function<void()> task) {
        auto a = weak.lock();
        return a && a->spawn_async(std::move(task));
    };
    ctx.spawn_in_order = [weak](std::function<void()> task) {
        auto a = weak.lock();
        return a && a->spawn_in_order(std::move(task));
    };
    ctx.quit = [weak] {
        if (auto a = weak.lock()) a->quit();
    };
    commands::dispatch(request.command, request.args, ctx, std::move(answer));
}

}  // namespace vantor::shell
