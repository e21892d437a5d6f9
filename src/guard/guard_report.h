#pragma once
#include <string>
#include <vector>

#include "core/json.h"
#include "identity/identity_info.h"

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

// The cached identity's backend; "unknown" when nothing is cached or the lock is poisoned.
std::string cached_backend(identity::IdentityCache& cache);

// Probes everything afresh. Holds the cache lock only to copy the backend.
GuardReport collect_guard_report(identity::IdentityCache& cache);

}  // namespace vantor::guard
