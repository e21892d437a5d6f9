#pragma once
// Crashes that never reach a panic (segmentation fault, abort, ...) still
// leave a "PANIC: " entry in the log: the handler formats and appends it with
// async-signal-safe calls only, then lets the default action run.
#include <filesystem>

namespace vantor::platform {

// Installs the handlers once; the path is copied now because nothing may be
// allocated when a signal arrives.
void install_fatal_signal_log(const std::filesystem::path& log_path);

}  // namespace vantor::platform
