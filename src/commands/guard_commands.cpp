#include "commands/bodies.h"
#include "guard/guard_report.h"

namespace vantor::commands {

Json guard_report(AppState& state) { return guard::collect_guard_report(state.identity_cache).to_json(); }

}  // namespace vantor::commands
