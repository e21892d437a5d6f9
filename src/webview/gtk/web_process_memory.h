// How the web process's own memory-pressure handler is told to work. At the
// engine's defaults it waits for far more than a page of ours ever holds, so
// a page that has shown 96 cards keeps caches it no longer uses (font data,
// text widths, pictures no page shows, parsed inline styles): about 5 MB
// (bench/window_memory.mjs). From about 100 MB on, checked every 5 s, the
// handler lets go of those; they are rebuilt on demand, and compiled script
// stays (no collection or recompilation follows, and the next page change is
// as fast). Only past 512 MB does it drop compiled script and collect; it
// never ends the process.
#pragma once

#include <webkit2/webkit2.h>

namespace vantor::webview {

inline constexpr unsigned kWebMemoryLimitMb = 1024;
inline constexpr double kWebReleaseCachesFrom = 0.1;   // of the limit: about 100 MB
inline constexpr double kWebReleaseEverythingFrom = 0.5;
inline constexpr double kWebMemoryPollSeconds = 5;

/** New settings for the web processes of a context (free with webkit_memory_pressure_settings_free). */
inline WebKitMemoryPressureSettings* new_web_process_memory_settings() {
    WebKitMemoryPressureSettings* s = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(s, kWebMemoryLimitMb);
    // The engine refuses a conservative threshold not below the strict one: strict first.
    webkit_memory_pressure_settings_set_strict_threshold(s, kWebReleaseEverythingFrom);
    webkit_memory_pressure_settings_set_conservative_threshold(s, kWebReleaseCachesFrom);
    webkit_memory_pressure_settings_set_poll_interval(s, kWebMemoryPollSeconds);
    return s;
}

}  // namespace vantor::webview
