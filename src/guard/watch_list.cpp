/*
 * Reduces each process name to a lower-case stem, looks that up in kWatchList and returns the
 * matching names as an ordered set.
 */
#include "guard/watch_list.h"

#include <algorithm>

#include "guard/lower_case.h"

namespace vantor::guard {

std::vector<std::string> match_watch_list(const std::vector<std::string>& process_names) {
    std::vector<std::string> found;
    for (const auto& raw : process_names) {
        std::string lower = to_lower_full(raw);
        std::string_view stem = lower;
        while (stem.ends_with(".exe")) stem.remove_suffix(4);
        // "TeamViewer.exe.exe" is compared as "teamviewer" but reported as "teamviewer.exe.exe".
        if (std::find(kWatchList.begin(), kWatchList.end(), stem) != kWatchList.end()) found.push_back(lower);
    }
    // std::string compares as unsigned char: byte order of the UTF-8 texts.
    std::sort(found.begin(), found.end());
    // unique drops only neighbouring equals, so the sort must come first.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace vantor::guard
