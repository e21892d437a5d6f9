#pragma once
// The start-up anti-debugging check: the shell refuses to run in a web view
// that the environment has instrumented for debugging (inspector servers,
// interactive toolkit debugging, remote-debugging switches).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/os.h"

namespace vantor::guard {

struct BypassFindings {
    std::vector<std::string> bypass_env;  // variable names, sorted
    bool devtools_port = false;           // one of them asks for a remote-debugging port

    bool clean() const { return bypass_env.empty() && !devtools_port; }
    // {"bypass_env":[...],"devtools_port":bool}
    Json to_json() const;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The findings for the variables of `os`'s web view, read through `lookup`.
BypassFindings scan_bypass_env(const EnvLookup& lookup, platform::Os os);
// The findings for this process's environment.
BypassFindings scan_bypass_env();

// The refusal's reason, naming what was found; empty for clean findings.
std::string refusal_reason(const BypassFindings& findings);

// Ok when clean, else the refusal reason.
Status startup_check(const BypassFindings& findings);

}  // namespace vantor::guard
