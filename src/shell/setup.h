#pragma once
#include "core/result.h"
#include "webview/app.h"

namespace vantor::shell {

// The setup hook: log, start-up check, AppState, identity warm-up.
Status setup(webview::App& app);

// The command handler: hands every bridge call to the command table.
void handle_command(webview::App& app, webview::Request& request, Answer answer);

}  // namespace vantor::shell
