#include "commands/bodies.h"

namespace vantor::commands {

Json identity_info(AppState&) { return nullptr; }
Result<Json> identity_ensure(AppState&) { return fail("未实现"); }
Result<std::string> sign_message(const std::string&) { return fail("未实现"); }

}  // namespace vantor::commands
