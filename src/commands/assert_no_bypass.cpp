#include "commands/bodies.h"

namespace vantor::commands {

Result<Json> assert_no_bypass() { return fail("未实现"); }

}  // namespace vantor::commands
