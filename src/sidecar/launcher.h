#pragma once
// Starting, listing and cancelling worker sidecars.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "sidecar/app_root.h"
#include "sidecar/sidecar_registry.h"

namespace vantor::sidecar {

inline constexpr const char* kWorkerName = "worker";
inline constexpr const char* kDefaultApiBase = "http://127.0.0.1:8710";

// Starts the worker under `name` and streams its output to `events`. The
// registry lock is taken only to record the new entry.
Result<std::uint32_t> start_sidecar(SidecarRegistry& registry, std::shared_ptr<EventSink> events,
                                    const std::string& name, const std::optional<std::string>& api_base,
                                    const AppRootSource& root_source);

// [[name, pid], …]; [] when the lock is poisoned.
Json list_sidecars(SidecarRegistry& registry);

// Unregisters `name` and kills its worker's process tree, unless that worker
// has ended already. False when the name was not registered.
Result<bool> cancel_sidecar(SidecarRegistry& registry, const std::string& name);

}  // namespace vantor::sidecar
