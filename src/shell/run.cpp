#include "shell/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/main_thread_boundary.h"
#include "core/panic.h"
#include "core/path_text.h"
#include "core/stderr_line.h"
#include "core/thread.h"
#include "platform/data_dir.h"
#include "platform/device_key.h"
#include "platform/env.h"
#include "platform/fatal_signals.h"
#include "platform/os.h"
#include "platform/package_install.h"
#include "platform/user_consent.h"
#include "shell/client_log.h"
#include "shell/config_record.h"
#include "shell/panic_hook.h"
#include "shell/setup.h"
#include "updater/update_service.h"
#include "webview/app.h"

namespace vantor::shell {

namespace {

constexpr std::size_t kConfigStack = 8u * 1024 * 1024;

// Built on a thread of its own with an 8 MiB stack, whatever the main thread
// was given; a panic while building is seen at the join, not on the main
// thread, and ends the process with status 101.
ConfigRecord build_config_on_thread() {
    std::optional<ConfigRecord> record;
    auto handle = spawn_thread([&record] { record = build_config_record(); },
                               ThreadOptions{.stack_size = kConfigStack, .detached = false});
    if (!handle) panic("unable to create thread with 8MiB stack");
    if (!handle->join() || !record) {
        write_stderr_line("[vantor] configuration record panicked during creation");
        std::fflush(nullptr);
        std::_Exit(101);
    }
    return std::move(*record);
}

void start_updater(const ConfigRecord& record) {
    updater::UpdaterConfig c;
    c.endpoint = record.update.endpoint;
    c.public_key = record.update.pubkey;
    c.product = record.identity.product_name;
    c.target = platform::current_os() == platform::Os::windows ? "windows" : "linux";
    c.arch = "x86_64";
    c.current_version = record.identity.version;
    c.folder = platform::app_data_dir() / "updates";
    c.log = [](std::string_view line) { append_log_line(line); };
    platform::InstallerPaths installer;
    if (record.app.automation) {
        // The window suites point a test build at their own server, key and
        // installer stand-in; a shipped build never reads these.
        if (auto s = platform::env_var("VANTOR_TEST_UPDATE_SERVER"))
            c.endpoint = *s + "/updater/{{target}}/{{arch}}/{{current_version}}";
        if (auto k = platform::env_var("VANTOR_TEST_UPDATE_PUBKEY")) c.public_key = *k;
        if (auto e = platform::env_var("VANTOR_TEST_UPDATE_ELEVATE")) installer.elevate = *e;
    }
    auto u = std::make_shared<updater::Updater>(std::move(c));
    if (u->enabled()) append_log_line("updater: " + u->endpoint_url());
    updater::set_updater(std::move(u), record.update.windows_install_mode, std::move(installer));
}

int start(const RunOptions& options) {
    install_panic_hook();
    append_log_line("=== app start ===");
    auto log_path = client_log_path();
    write_stderr_line("[vantor] client.log = " + path_to_utf8(log_path));
    platform::install_fatal_signal_log(log_path);

    auto app = webview::App::create(handle_command, setup);
    if (options.on_page_loaded) app->on_page_loaded(options.on_page_loaded);
    app->on_page_failed([](webview::Window&, std::string_view what) { append_log_line(what); });

    ConfigRecord record = build_config_on_thread();
    // Where the demo server or a test put the API server (make run with PORT=…).
    if (auto base = platform::env_var("VANTOR_API_BASE")) record.app.default_api_base = *base;
    record.app.user_verifier = platform::user_consent_verifier();
    // Before the warm-up (in the setup hook) first reaches for the key.
    if (record.tpm_simulator_allowed) platform::allow_simulated_device_key();
    start_updater(record);

    auto ran = app->run(std::move(record.app));
    if (!ran) panic("vantor client failed to start: " + ran.error());
    // The loop has ended: the process ends here. Detached threads (warm-up,
    // output readers, workers) may still run, so no static destructor may.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

int run(int, char**) {
    // Started by the updater to install and restart: no window, no log of its own.
    if (auto code = platform::run_update_step_if_asked()) return *code;
    return run(RunOptions{});
}

int run(const RunOptions& options) {
    // A panic on the main thread ends the process; the hook has logged it.
    try {
        try {
            return start(options);
        } catch (...) {
            panic_from_current_exception();
        }
    } catch (...) {
        end_process_after_panic();
    }
}

}  // namespace vantor::shell
