#include "commands/bodies.h"

namespace vantor::commands {

Json guard_report(AppState&) { return nullptr; }

}  // namespace vantor::commands
