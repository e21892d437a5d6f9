#pragma once
// What the person sees when the window cannot start: the shell's error goes to
// the client log and standard error as a panic; this dialog says in plain
// words what is missing and what to do.
#include <string>

namespace vantor::webview::win {

enum class StartProblem { no_runtime, runtime_too_old, environment_failed, browser_exited };

struct StartFailure {
    StartProblem problem;
    std::string reason;
    // runtime_too_old: the newest version found and the oldest one that works.
    std::string found_version;
    std::string needed_version;
};

// The dialog's text.
std::wstring start_failure_text(const StartFailure& failure);

// False for runs nobody watches, which must not wait for a click: standard
// error redirected to a file or pipe (a script, a service, a test), or
// VANTOR_NO_DIALOG set to anything but empty.
bool start_failure_dialog_wanted();

// Shows the dialog when wanted; returns once it is closed.
void show_start_failure(const StartFailure& failure);

}  // namespace vantor::webview::win
