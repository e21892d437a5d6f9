/*
 * Binds the sidecar commands to the registry held in AppState, so starting, listing and cancelling
 * work on the same entries.
 */
#include "commands/bodies.h"
#include "sidecar/launcher.h"

namespace vantor::commands {

Result<std::uint32_t> sidecar_start(AppState& state, std::shared_ptr<EventSink> events, const std::string& name,
                                    const std::optional<std::string>& api_base) {
    // Moving events hands over this call's reference instead of adding another.
    return sidecar::start_sidecar(state.sidecar_registry, std::move(events), name, api_base,
                                  sidecar::AppRootSource::current());
}

Json sidecar_list(AppState& state) { return sidecar::list_sidecars(state.sidecar_registry); }

Result<bool> sidecar_cancel(AppState& state, const std::string& name) {
    return sidecar::cancel_sidecar(state.sidecar_registry, name);
}

}  // namespace vantor::commands
