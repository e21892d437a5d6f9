/*
 * Puts a logging step in front of whichever panic hook is already set. The once flag keeps a
 * second call from wrapping the hook around itself and logging a panic twice.
 */
#include "shell/panic_hook.h"

#include <mutex>

#include "core/panic.h"
#include "shell/client_log.h"

namespace vantor::shell {

void install_panic_hook() {
    static std::once_flag once;
    std::call_once(once, [] {
        PanicHook previous = take_panic_hook();
        set_panic_hook([previous = std::move(previous)](const PanicInfo& info) {
            append_log_line("PANIC: " + info.description());
            if (previous) previous(info);
        });
    });
}

}  // namespace vantor::shell
