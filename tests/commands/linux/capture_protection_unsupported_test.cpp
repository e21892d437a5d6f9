// set_capture_protection on a system without capture exclusion (X11/Wayland).
#include <gtest/gtest.h>

#include "commands/capture_protection.h"

namespace vantor::commands {
namespace {

TEST(CaptureProtection, LinuxAnswers) {
    int window = 0;  // any non-null native handle
    for (int round = 0; round < 2; ++round) {  // calling again gives the same answer
        auto on = set_capture_protection(&window, true);
        ASSERT_FALSE(on);
        EXPECT_EQ(on.error(), "当前系统不支持防截屏（Operation not supported (os error 95)）");
        auto off = set_capture_protection(&window, false);
        ASSERT_TRUE(off) << off.error();
        EXPECT_EQ(*off, "none");
    }
}

}  // namespace
}  // namespace vantor::commands
