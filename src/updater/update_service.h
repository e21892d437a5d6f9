#pragma once
// The program's one updater, set once at start from the configuration
// record, and what the page's two update commands do with it.
#include <functional>
#include <memory>

#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/package_install.h"
#include "updater/updater.h"

namespace vantor::updater {

inline constexpr const char* kProgressEvent = "vantor://update-progress";

void set_updater(std::shared_ptr<Updater> updater, std::string install_mode, platform::InstallerPaths installer = {});
std::shared_ptr<Updater> current_updater();

// null, or {"version","notes","size"}. Never an error: a failed check is logged.
Json check_for_update();

// Downloads (progress as kProgressEvent {"received","total"}), checks, and
// hands the package to the system's installer. {"state":"installed"},
// {"state":"restarting"} (the program must end now), or
// {"state":"manual","command":…}.
Result<Json> install_update(const std::shared_ptr<EventSink>& events);

}  // namespace vantor::updater
