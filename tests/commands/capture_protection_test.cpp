// set_capture_protection without a native window, the same on every system.
#include <gtest/gtest.h>

#include "commands/capture_protection.h"

namespace vantor::commands {
namespace {

TEST(CaptureProtection, NoNativeWindow) {
    for (bool enabled : {true, false}) {
        auto r = set_capture_protection(nullptr, enabled);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("取窗口句柄失败: ")) << r.error();
    }
}

}  // namespace
}  // namespace vantor::commands
