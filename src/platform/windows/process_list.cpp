#include "platform/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>

#include "platform/windows/win_handle.h"
#include "platform/windows/win_text.h"

namespace vantor::platform {

std::vector<std::string> running_process_names() {
    std::vector<std::string> names;
    // One snapshot of every process in every session.
    win::UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return names;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snap.get(), &entry)) return names;
    do {
        // szExeFile is fixed-size; a name filling it has no terminator.
        const std::size_t cap = sizeof entry.szExeFile / sizeof entry.szExeFile[0];
        std::size_t len = 0;
        while (len < cap && entry.szExeFile[len] != L'\0') ++len;
        // A process still being set up can be listed without a name yet.
        if (len > 0) names.push_back(win::narrow_lossy(std::wstring_view(entry.szExeFile, len)));
        entry.dwSize = sizeof entry;
    } while (Process32NextW(snap.get(), &entry));
    return names;
}

}  // namespace vantor::platform
