/*
 * Switches capture protection for one native window through the platform layer and answers with
 * the level as text, or with an error when there is no window or the platform call fails.
 */
#include "commands/capture_protection.h"
#include "platform/window_capture.h"

namespace vantor::commands {

namespace {

// The answer names the level this call reached.
const char* level_name(platform::CaptureLevel level) {
    switch (level) {
        case platform::CaptureLevel::excluded: return "excluded";
        case platform::CaptureLevel::monitor_only: return "monitor";
        case platform::CaptureLevel::none: break;
    }
    return "none";
}

}  // namespace

Result<std::string> set_capture_protection(void* native_window, bool enabled) {
    if (!native_window) return fail("取窗口句柄失败: 调用的页面没有原生窗口");
    if (enabled) {
        auto level = platform::protect_window_from_capture(native_window);
        if (!level) return fail("当前系统不支持防截屏（" + level.error() + "）");
        // A weaker level is still a success: monitor_only answers "monitor", and the page must
        // read the text to tell.
        return level_name(*level);
    }
    if (!platform::allow_window_capture(native_window)) return fail("关闭防截屏失败");
    return "none";
}

}  // namespace vantor::commands
