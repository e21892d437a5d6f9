/*
 * Fills one record with the identity, main window, page policy, permissions and update settings,
 * from constants, embedded assets, the platform's data directory and compile-time macros. The
 * identity is set first because the application section copies its name and identifier from it.
 * Update macros are applied after the defaults they replace, so a build that defines neither keeps
 * the values written here.
 */
#include "shell/config_record.h"

#include "core/path_text.h"
#include "platform/data_dir.h"

namespace vantor::shell {

// Content without a directive of its own, such as media, falls back to 'self'. Inline styles are
// allowed, inline scripts are not. The literals join into one string, so each directive but the
// last needs its semicolon.
std::string content_security_policy() {
    return "default-src 'self'; "
           "img-src 'self' data: blob: https: http:; "
           "style-src 'self' 'unsafe-inline'; "
           "font-src 'self' data:; "
           "script-src 'self'; "
           "connect-src 'self' http: https: ws: wss:; "
           "frame-src https://www.youtube.com https://www.youtube-nocookie.com";
}

ConfigRecord build_config_record() {
    ConfigRecord r;
    r.identity = {"vantor", "0.1.0", "com.vantor.desktop", "vantor-desktop", "vantor 部门内部广告情报客户端",
                  "icons/icon.ico"};

    webview::WindowConfig main;
    main.label = "main";
    main.title = "vantor · 广告情报";
    main.width = 1440;
    main.height = 900;
    main.min_width = 1100;
    main.min_height = 700;
    main.centered = true;
    main.resizable = true;
    main.entry = "index.html";

    r.app.product_name = r.identity.product_name;
    r.app.identifier = r.identity.identifier;
    // Copies the window, so a later change to main would not reach the record.
    r.app.windows = {main};
    r.app.content_security_policy = content_security_policy();
    r.app.assets = webview::embedded_assets();
#ifdef VANTOR_DEV_URL
    r.app.dev_url = VANTOR_DEV_URL;
#endif
#ifdef VANTOR_DEVTOOLS
    r.app.devtools = true;
#endif
#ifdef VANTOR_AUTOMATION
    r.app.automation = true;
#endif
#ifdef VANTOR_TPM_SIMULATOR
    r.tpm_simulator_allowed = true;
#endif
    // The web engine's own storage (local storage keeps the API base and the
    // session) lives beside the client log.
    r.app.data_dir = path_to_utf8(platform::app_data_dir() / "webview");

    r.permissions = {"core:path:default",   "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default",   "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"};
    // The updater runs only in a build given the organisation's update server
    // and its public key; the placeholders leave it off.
    r.update = {"https://updates.vantor.internal/updater/{{target}}/{{arch}}/{{current_version}}",
                "REPLACE_WITH_UPDATER_PUBLIC_KEY", "passive"};
#ifdef VANTOR_UPDATE_SERVER
    // The double-brace fields stay in the text unexpanded.
    r.update.endpoint = std::string(VANTOR_UPDATE_SERVER) + "/updater/{{target}}/{{arch}}/{{current_version}}";
#endif
#ifdef VANTOR_UPDATE_PUBKEY
    r.update.pubkey = VANTOR_UPDATE_PUBKEY;
#endif
    return r;
}

}  // namespace vantor::shell
