/*
 * Gathers session, desktop, process and environment probes into one GuardReport and turns that
 * into JSON. The probes run one after another, so the fields describe slightly different moments;
 * to_json probes nothing and only copies them out.
 */
#include "guard/guard_report.h"

#include "guard/startup_check.h"
#include "guard/watch_list.h"
#include "platform/process_list.h"
#include "platform/session_signals.h"

namespace vantor::guard {

Json GuardReport::to_json() const {
    Json j = Json::object();
    j["remote_session"] = remote_session;
    j["remote_session_wts"] = remote_session_wts;
    j["input_desktop_locked"] = input_desktop_locked;
    j["suspicious_processes"] = suspicious_processes;
    j["injected_input"] = injected_input;
    j["bypass_env"] = bypass_env;
    j["devtools_port"] = devtools_port;
    j["backend"] = backend;
    return j;
}

GuardReport collect_guard_report(std::string backend) {
    GuardReport r;
    r.backend = std::move(backend);
    r.remote_session = platform::remote_session();
    r.remote_session_wts = platform::remote_session_query();
    r.input_desktop_locked = platform::input_desktop_locked();
    // Names come back lower-cased and without duplicates: two running copies of OBS64.exe give one
    // "obs64.exe".
    r.suspicious_processes = match_watch_list(platform::running_process_names());
    r.injected_input = false;
    BypassFindings f = scan_bypass_env();
    r.bypass_env = std::move(f.bypass_env);
    r.devtools_port = f.devtools_port;
    return r;
}

}  // namespace vantor::guard
