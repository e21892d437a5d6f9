#include "commands/bodies.h"

namespace vantor::commands {

Result<std::uint32_t> sidecar_start(AppState&, std::shared_ptr<EventSink>, const std::string&,
                                    const std::optional<std::string>&) {
    return fail("未实现");
}
Json sidecar_list(AppState&) { return Json::array(); }
Result<bool> sidecar_cancel(AppState&, const std::string&) { return fail("未实现"); }

}  // namespace vantor::commands
