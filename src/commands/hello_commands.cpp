#include "commands/bodies.h"

namespace vantor::commands {

Result<std::string> hello_verify(const std::string&) { return fail("未实现"); }
Result<bool> hello_available() { return fail("未实现"); }

}  // namespace vantor::commands
