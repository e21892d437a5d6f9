#pragma once
// What the shell needs to know to open its windows; built by the program's
// configuration record and handed to App::run.
#include <span>
#include <string>
#include <vector>

#include "webview/embedded_assets.h"

namespace vantor::webview {

struct WindowConfig {
    std::string label = "main";
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;  // 0: no minimum
    int min_height = 0;
    bool centered = true;
    bool resizable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool decorations = true;
    bool always_on_top = false;
    bool visible = true;
    bool focused = true;
    std::string entry = "index.html";  // page of the app origin the window opens
};

struct AppConfig {
    std::string product_name;
    std::string identifier;
    std::vector<WindowConfig> windows;
    // Sent as the Content-Security-Policy header with every page served from
    // the app origin.
    std::string content_security_policy;
    // Files served under vantor://app/.
    std::span<const EmbeddedAsset> assets;
    // When set, windows load this origin (a development server) instead of
    // the embedded files; the bridge is the same.
    std::string dev_url;
    // Persistent web data (local storage, cookies); empty: ephemeral.
    std::string data_dir;
    // The API server address the page starts with when the user has chosen
    // none (empty: the page's own default).
    std::string default_api_base;
    // How the system verifies the user ("windows-hello", "polkit"), told to the page.
    std::string user_verifier;
    bool devtools = false;
    bool automation = false;
};

}  // namespace vantor::webview
