#include "platform/canonical_path.h"

#include <windows.h>

#include <string>

#include "platform/windows/win_handle.h"

namespace vantor::platform {

// The system's final path of the opened file or directory: absolute, links
// resolved, in the extended-length form (\\?\C:\...).
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& p) {
    // Backup semantics let a directory be opened; no access is asked for.
    win::UniqueHandle h(CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return std::nullopt;
    std::wstring buf(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.assign(n + 1, L'\0');  // n is the size needed, terminator included
    }
    return std::nullopt;
}

}  // namespace vantor::platform
