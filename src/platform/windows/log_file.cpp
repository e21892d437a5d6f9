#include "platform/log_file.h"

#include <windows.h>

#include <mutex>

#include "platform/windows/win_handle.h"

namespace vantor::platform {

bool append_to_file(const std::filesystem::path& path, std::string_view data) {
    // FILE_APPEND_DATA alone makes every write land at the current end on
    // Windows; under Wine two handles writing at once can overwrite each other
    // (seen in the concurrent-entries test). One lock per process keeps this
    // process's entries whole wherever it runs.
    static std::mutex one_writer;
    std::lock_guard lock(one_writer);
    win::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    if (data.empty()) return true;
    if (data.size() > MAXDWORD) return false;
    if (!WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) return false;
    return written == data.size();
}

}  // namespace vantor::platform
