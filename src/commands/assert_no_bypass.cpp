#include "commands/bodies.h"
#include "guard/startup_check.h"

namespace vantor::commands {

// The start-up check, run again on demand.
Result<Json> assert_no_bypass() {
    auto findings = guard::scan_bypass_env();
    if (auto ok = guard::startup_check(findings); !ok) return fail(ok.error());
    return findings.to_json();
}

}  // namespace vantor::commands
