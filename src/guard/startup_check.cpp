#include "guard/startup_check.h"

#include <algorithm>

#include "platform/env.h"

namespace vantor::guard {

namespace {

// ASCII folding, not std::tolower: the check runs after the toolkit has set
// the user's locale, and the triggers are ASCII whatever that locale is.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_nocase(std::string_view hay, std::string_view needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
    return it != hay.end();
}

struct Rule {
    const char* name;
    // Empty: presence alone counts. Otherwise the value must contain one.
    std::vector<const char*> triggers;
    // Values that ask for a debugging port (empty with port_always).
    std::vector<const char*> port_triggers;
    bool port_always = false;
};

const std::vector<Rule>& rules_for(platform::Os os) {
    static const std::vector<Rule> linux_rules = {
        {"GTK_DEBUG", {"interactive"}, {}, false},
        {"WEBKIT_INSPECTOR_HTTP_SERVER", {}, {}, true},
        {"WEBKIT_INSPECTOR_SERVER", {}, {}, true},
    };
    static const std::vector<Rule> windows_rules = {
        {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
         {"--remote-debugging", "--auto-open-devtools", "devtools"},
         {"--remote-debugging-port"},
         false},
        {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", {}, {}, false},
        {"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", {}, {}, false},
    };
    return os == platform::Os::windows ? windows_rules : linux_rules;
}

}  // namespace

Json BypassFindings::to_json() const {
    Json j = Json::object();
    j["bypass_env"] = bypass_env;
    j["devtools_port"] = devtools_port;
    return j;
}

BypassFindings scan_bypass_env(const EnvLookup& lookup, platform::Os os) {
    BypassFindings f;
    for (const Rule& r : rules_for(os)) {
        auto value = lookup(r.name);
        if (!value) continue;
        bool hit = r.triggers.empty();
        for (const char* t : r.triggers) hit = hit || contains_nocase(*value, t);
        if (!hit) continue;
        f.bypass_env.emplace_back(r.name);
        bool port = r.port_always;
        for (const char* t : r.port_triggers) port = port || contains_nocase(*value, t);
        f.devtools_port = f.devtools_port || port;
    }
    std::sort(f.bypass_env.begin(), f.bypass_env.end());
    return f;
}

BypassFindings scan_bypass_env() {
    // Raw values: a variable that is present instruments the engine whatever its bytes.
    return scan_bypass_env([](const char* name) { return platform::env_var_raw(name); }, platform::current_os());
}

std::string refusal_reason(const BypassFindings& f) {
    if (f.clean()) return {};
    std::string names;
    for (const auto& n : f.bypass_env) {
        if (!names.empty()) names += "、";
        names += n;
    }
    std::string reason = "检测到调试环境变量 " + names;
    if (f.devtools_port) reason += "（请求开放远程调试端口）";
    return reason;
}

Status startup_check(const BypassFindings& findings) {
    if (findings.clean()) return {};
    return fail(refusal_reason(findings));
}

}  // namespace vantor::guard
