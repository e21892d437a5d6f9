#include "shell/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/panic.h"
#include "core/thread.h"
#include "platform/env.h"
#include "platform/fatal_signals.h"
#include "platform/user_consent.h"
#include "shell/client_log.h"
#include "shell/config_record.h"
#include "shell/panic_hook.h"
#include "shell/setup.h"
#include "webview/app.h"

namespace vantor::shell {

namespace {

constexpr std::size_t kConfigStack = 8u * 1024 * 1024;

void write_stderr(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Built on a thread of its own with an 8 MiB stack, whatever the main thread
// was given; a panic while building is seen at the join, not on the main
// thread, and ends the process with status 101.
ConfigRecord build_config_on_thread() {
    std::optional<ConfigRecord> record;
    auto handle = spawn_thread([&record] { record = build_config_record(); },
                               ThreadOptions{.stack_size = kConfigStack, .detached = false});
    if (!handle) panic("unable to create thread with 8MiB stack");
    if (!handle->join() || !record) {
        write_stderr("[vantor] configuration record panicked during creation\n");
        std::fflush(nullptr);
        std::_Exit(101);
    }
    return std::move(*record);
}

int start(const RunOptions& options) {
    install_panic_hook();
    append_log_line("=== app start ===");
    auto log_path = client_log_path();
    write_stderr("[vantor] client.log = " + log_path.string() + "\n");
    platform::install_fatal_signal_log(log_path);

    auto app = webview::App::create(handle_command, setup);
    if (options.on_page_loaded) app->on_page_loaded(options.on_page_loaded);

    ConfigRecord record = build_config_on_thread();
    // Where the demo server or a test put the API server (make run with PORT=…).
    if (auto base = platform::env_var("VANTOR_API_BASE")) record.app.default_api_base = *base;
    record.app.user_verifier = platform::user_consent_verifier();

    auto ran = app->run(std::move(record.app));
    if (!ran) panic("vantor client failed to start: " + ran.error());
    // The loop has ended: the process ends here. Detached threads (warm-up,
    // output readers, workers) may still run, so no static destructor may.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int run(int, char**) { return run(RunOptions{}); }

int run(const RunOptions& options) {
    // A panic on the main thread ends the process; the hook has logged it.
    try {
        try {
            return start(options);
        } catch (...) {
            panic_from_current_exception();
        }
    } catch (...) {
        webview::end_process_after_panic();
    }
}

}  // namespace vantor::shell
