#include "commands/bodies.h"

namespace vantor::commands {

Result<std::nullptr_t> open_external(const std::string&) { return fail("未实现"); }

}  // namespace vantor::commands
