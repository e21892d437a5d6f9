#include <string>

#include "commands/open_external.h"
#include "commands/link_rules.h"
#include "platform/url_opener.h"

namespace vantor::commands {

Result<std::nullptr_t> open_external(const std::string& url) {
    if (auto refused = check_external_link(url)) return fail(*refused);
    // The link goes out exactly as received; only the checks see the lower-cased copy.
    if (auto opened = platform::open_url_in_browser(url); !opened) return fail("打开失败: " + opened.error());
    return nullptr;
}

}  // namespace vantor::commands
