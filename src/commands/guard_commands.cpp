#include "commands/bodies.h"

namespace vantor::commands {

Json guard_report(AppState&) { return nullptr; }
Result<Json> assert_no_bypass() { return fail("未实现"); }

}  // namespace vantor::commands
