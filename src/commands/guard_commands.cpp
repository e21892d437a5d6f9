#include "commands/bodies.h"
#include "guard/guard_report.h"
#include "identity/identity_service.h"

namespace vantor::commands {

// The backend is the cached identity's; "unknown" when nothing is cached or the lock is unusable.
Json guard_report(AppState& state) {
    auto cached = identity::cached_identity(state.identity_cache);
    return guard::collect_guard_report(cached ? cached->backend : "unknown").to_json();
}

}  // namespace vantor::commands
