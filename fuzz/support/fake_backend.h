#pragma once
// A web-view backend with no toolkit behind it, for fuzzing the shell's
// bridge: one window whose page address the target sets, posted tasks kept
// until the target runs them, and the host the shell registered.
#include <functional>
#include <string>
#include <string_view>

#include "webview/backend.h"

namespace vantor::fuzz {

struct FakeShell {
    webview::BackendHost* host = nullptr;
    webview::Window* main = nullptr;
    std::string bridge_script;  // as the shell handed it to the main window
    std::string page_url;       // what the main window reports as its address
};

// What the fake engine serves under, and its part of the bridge script.
inline constexpr const char* kFakeAppOrigin = "vantor://app";
inline constexpr std::string_view kFakeTransport = "  var post = function () { return Promise.resolve(''); };\n";

FakeShell& fake_shell();
// Runs the tasks posted so far (and those they post).
void run_posted();

}  // namespace vantor::fuzz
