// The web process's memory-pressure settings as the engine takes them: a
// value it refuses (a threshold out of range, the caches' one not below the
// other) is dropped without a word and the engine's default stays, far above
// what a page of ours holds.
#include <gtest/gtest.h>

#include "webview/gtk/web_process_memory.h"

using namespace vantor::webview;

TEST(WebProcessMemory, TheEngineKeepsEverySetting) {
    WebKitMemoryPressureSettings* s = new_web_process_memory_settings();
    EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(s), kWebMemoryLimitMb);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(s), kWebReleaseCachesFrom);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(s), kWebReleaseEverythingFrom);
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(s), kWebMemoryPollSeconds);
    // Caches go from about 100 MB on, everything else only well past what a page of cards holds.
    EXPECT_NEAR(kWebMemoryLimitMb * kWebReleaseCachesFrom, 100, 5);
    EXPECT_GE(kWebMemoryLimitMb * kWebReleaseEverythingFrom, 500);
    // Never ends the process.
    EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_kill_threshold(s), 0);
    webkit_memory_pressure_settings_free(s);
}
