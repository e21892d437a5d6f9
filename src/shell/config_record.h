#pragma once
// The build-time description of the application: identity, window, page
// policy, UI files and permissions. Nothing in it is read at run time.
#include <string>
#include <vector>

#include "webview/config.h"

namespace vantor::shell {

struct ProductIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string description;
    std::string icon;
};

// Read by the updater; with the placeholder key it stays off.
struct UpdateSection {
    std::string endpoint;
    std::string pubkey;
    std::string windows_install_mode;
};

struct ConfigRecord {
    ProductIdentity identity;
    webview::AppConfig app;  // windows, policy, assets, dev server
    std::vector<std::string> permissions;  // granted to the window "main"
    UpdateSection update;
    // Builds made for testing (debug, the automation twin) let a TPM
    // simulator hold the device key; a release build takes only a real TPM.
    bool tpm_simulator_allowed = false;
};

// The content-security policy of every page the shell serves.
std::string content_security_policy();

ConfigRecord build_config_record();

}  // namespace vantor::shell
