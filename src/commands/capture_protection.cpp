#include "commands/bodies.h"

namespace vantor::commands {

Result<std::string> set_capture_protection(void*, bool) { return fail("未实现"); }

}  // namespace vantor::commands
