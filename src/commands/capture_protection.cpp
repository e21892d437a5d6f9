#include "commands/capture_protection.h"
#include "platform/display_affinity.h"
#include "platform/os_error.h"

namespace vantor::commands {

Result<std::string> set_capture_protection(void* native_window, bool enabled) {
    if (!native_window) return fail("取窗口句柄失败: 调用的页面没有原生窗口");
    if (enabled) {
        if (!platform::set_window_display_affinity(native_window, platform::kWdaExcludeFromCapture)) return "excluded";
        auto code = platform::set_window_display_affinity(native_window, platform::kWdaMonitor);
        if (!code) return "monitor";
        return fail("当前系统不支持防截屏（" + platform::os_error_text(*code) + "）");
    }
    if (!platform::set_window_display_affinity(native_window, platform::kWdaNone)) return "none";
    return fail("关闭防截屏失败");
}

}  // namespace vantor::commands
