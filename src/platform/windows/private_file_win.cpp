#include "platform/private_file.h"

#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/windows/win_handle.h"
#include "platform/windows/win_text.h"

namespace vantor::platform {

namespace {

Status last_error() { return fail(win::os_error_text(GetLastError())); }

// A protected DACL that lets only the current user and SYSTEM in; null when
// it cannot be built, and the file then takes its directory's inherited ACL
// (for %LOCALAPPDATA% that is owner-only already).
struct OwnerOnlyDescriptor {
    PSECURITY_DESCRIPTOR sd = nullptr;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    OwnerOnlyDescriptor() {
        win::UniqueHandle token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return;
        DWORD size = 0;
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        if (size == 0) return;
        auto buf = std::make_unique<std::uint8_t[]>(size);
        if (!GetTokenInformation(token.get(), TokenUser, buf.get(), size, &size)) return;
        wchar_t* sid = nullptr;
        if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid, &sid)) return;
        std::wstring sddl = L"D:P(A;;FA;;;SY)(A;;FA;;;" + std::wstring(sid) + L")";
        LocalFree(sid);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
            sd = nullptr;
            return;
        }
        sa.lpSecurityDescriptor = sd;
    }
    ~OwnerOnlyDescriptor() {
        if (sd) LocalFree(sd);
    }
    SECURITY_ATTRIBUTES* attributes() { return sd ? &sa : nullptr; }
};

std::wstring temp_name_for(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    return path.native() + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1));
}

}  // namespace

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(win::os_error_text(GetLastError()));
    std::vector<std::uint8_t> out;
    std::uint8_t buf[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return fail(win::os_error_text(GetLastError()));
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Status replace_file_private(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    const std::wstring tmp = temp_name_for(path);
    OwnerOnlyDescriptor descriptor;
    win::UniqueHandle file(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, descriptor.attributes(), CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return last_error();
    auto abandon = [&](DWORD err) {
        file.reset();
        DeleteFileW(tmp.c_str());
        return fail(win::os_error_text(err));
    };
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        if (!WriteFile(file.get(), data.data() + done, chunk, &n, nullptr)) return abandon(GetLastError());
        done += n;
    }
    if (!FlushFileBuffers(file.get())) return abandon(GetLastError());
    file.reset();
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD err = GetLastError();
        DeleteFileW(tmp.c_str());
        return fail(win::os_error_text(err));
    }
    return {};
}

}  // namespace vantor::platform
