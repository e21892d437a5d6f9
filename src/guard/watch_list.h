#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::guard {

// Remote-control and screen-recording programs: executable base names, lower
// case, no extension. Fixed in the program on purpose.
inline constexpr std::array<std::string_view, 22> kWatchList = {
    "sunloginclient", "sunloginremote", "orayremote", "todesk",      "todesk_service", "teamviewer",
    "teamviewer_service", "anydesk",    "rustdesk",   "ultraviewer", "vncviewer",      "winvnc",
    "tvncserver",     "quickassist",    "msra",       "ammyy",       "gotohttp",       "screenconnect",
    "logmein",        "splashtop",      "obs64",      "obs32",
};

// The lower-cased names (extension kept) of those processes whose name, with
// every trailing ".exe" stripped, equals a watch-list name exactly; sorted by
// bytes, without duplicates.
std::vector<std::string> match_watch_list(const std::vector<std::string>& process_names);

}  // namespace vantor::guard
