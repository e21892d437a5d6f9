#pragma once
#include <string>
#include <vector>

#include "core/json.h"

namespace vantor::guard {

// A fresh snapshot of the signals that this session's screen may be watched,
// remote-controlled or recorded. It only describes; nothing is kept.
struct GuardReport {
    bool remote_session = false;
    bool remote_session_wts = false;
    bool input_desktop_locked = false;
    std::vector<std::string> suspicious_processes;
    bool injected_input = false;  // never detected
    std::vector<std::string> bypass_env;
    bool devtools_port = false;
    std::string backend = "unknown";

    Json to_json() const;
};

// Probes everything afresh; `backend` is the device key's, as the caller knows it.
GuardReport collect_guard_report(std::string backend);

}  // namespace vantor::guard
