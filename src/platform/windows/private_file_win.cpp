/*
 * Reads files that may hold secrets, and replaces files so that the target is not touched until
 * the new content is complete and flushed. replace_file_private clears old temporaries, lets
 * write_temporary fill a new file under a restrictive DACL, and moves that file over the target.
 * rename_no_replace is the move for callers that must not overwrite. Error codes are picked up
 * before any cleanup call, which could change the thread's last error.
 */
#include "platform/private_file.h"

#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>

#include "core/secret_bytes.h"
#include "platform/private_file_parts.h"
#include "platform/windows/win_handle.h"
#include "platform/windows/win_text.h"

namespace vantor::platform {

namespace {

// A protected DACL that lets only the current user and SYSTEM in; null when
// it cannot be built, and the file then takes its directory's inherited ACL
// (for %LOCALAPPDATA% that is owner-only already).
struct OwnerOnlyDescriptor {
    PSECURITY_DESCRIPTOR sd = nullptr;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    // Each early return leaves `sd` null, which attributes() passes on as null attributes, so the
    // caller needs no separate failure path.
    OwnerOnlyDescriptor() {
        win::UniqueHandle token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return;
        DWORD size = 0;
        // This call has no buffer and is expected to fail; it only delivers the size. A size still
        // 0 means the query itself did not work.
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        if (size == 0) return;
        auto buf = std::make_unique<std::uint8_t[]>(size);
        if (!GetTokenInformation(token.get(), TokenUser, buf.get(), size, &size)) return;
        wchar_t* sid = nullptr;
        if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid, &sid)) return;
        // P keeps inherited entries out, and each A entry allows FA, full access: one for SY, the
        // SYSTEM account, one for the user's own SID.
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
    // The pointer leads into this object, which must therefore outlive the call that uses it.
    SECURITY_ATTRIBUTES* attributes() { return sd ? &sa : nullptr; }
};

}  // namespace

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    // Sharing all three modes lets the read go ahead while another process has the file open for
    // writing, and lets others rename or delete it meanwhile.
    win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(win::os_error_text(GetLastError()));
    std::vector<std::uint8_t> out;
    std::uint8_t buf[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
            const DWORD err = GetLastError();
            secure_wipe(buf, sizeof buf);
            secure_wipe(out.data(), out.size());
            return fail(win::os_error_text(err));
        }
        // A successful read of 0 bytes is the end of the file.
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    // Callers read key material: the bounce buffer keeps no copy.
    secure_wipe(buf, sizeof buf);
    return out;
}

Result<SmallFile> read_small_file(const std::filesystem::path& path, std::size_t max_size) {
    // A directory does not open as a file: the system's refusal is the answer.
    win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(win::os_error_text(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    // The type check turns away pipes and consoles, which have no fixed size and could block a
    // read. They get the same empty result, flag set, as a file over the limit.
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return SmallFile{true, {}};
    // The size comes in two 32-bit halves: high 1 and low 0 give 4294967296, which the low half
    // alone would show as 0.
    const std::uint64_t size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_size) return SmallFile{true, {}};
    // The size checked above is a snapshot and the file may grow afterwards, so the limit is
    // handed to the reading step as well.
    return private_file::read_capped(max_size, [&](std::span<std::uint8_t> into) -> Result<std::size_t> {
        DWORD n = 0;
        if (!ReadFile(file.get(), into.data(), static_cast<DWORD>(into.size()), &n, nullptr))
            return fail(win::os_error_text(GetLastError()));
        return static_cast<std::size_t>(n);
    });
}

namespace private_file {

Result<std::filesystem::path> write_temporary(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    const auto tmp = temporary_name(path);
    OwnerOnlyDescriptor descriptor;
    // CREATE_NEW fails if the name is taken. That also makes the descriptor count, since Windows
    // ignores it when opening an existing file. Share mode 0 keeps other openers out during the
    // write.
    win::UniqueHandle file(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, descriptor.attributes(), CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(win::os_error_text(GetLastError()));
    auto abandon = [&](DWORD err) {
        // The handle has to be closed first: it was opened without delete sharing, so DeleteFileW
        // would be refused.
        file.reset();
        DeleteFileW(tmp.c_str());
        return fail(win::os_error_text(err));
    };
    std::size_t done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        // WriteFile takes a 32-bit length, so larger data goes in pieces of at most 1 GiB; 2.5 GiB
        // takes at least three writes.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        if (!WriteFile(file.get(), data.data() + done, chunk, &n, nullptr)) return abandon(GetLastError());
        done += n;
    }
    // Flushed before the caller renames, so the final name is not given to data that is still only
    // in the cache.
    if (!FlushFileBuffers(file.get())) return abandon(GetLastError());
    return tmp;
}

Result<bool> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without the replace flag an existing target makes the move fail. That case is returned as
    // false, not as an error, and `from` stays for the caller to deal with.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return false;
    return fail(win::os_error_text(err));
}

}  // namespace private_file

Status replace_file_private(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    private_file::remove_stale_temporaries(path);
    auto tmp = private_file::write_temporary(path, data);
    if (!tmp) return fail(tmp.error());
    // The temporary's handle was closed when write_temporary returned; the move would otherwise
    // meet a sharing violation.
    if (!MoveFileExW(tmp->c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD err = GetLastError();
        DeleteFileW(tmp->c_str());
        return fail(win::os_error_text(err));
    }
    return {};
}

}  // namespace vantor::platform
