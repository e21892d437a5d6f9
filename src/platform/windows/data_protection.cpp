#include "platform/data_protection.h"

#include <windows.h>
#include <dpapi.h>

#include "platform/os_error.h"

namespace vantor::platform {

namespace {

// DPAPI rejects a null input pointer even for zero bytes.
DATA_BLOB blob_of(std::span<const std::uint8_t> data) {
    static BYTE empty = 0;
    DATA_BLOB b;
    b.cbData = static_cast<DWORD>(data.size());
    b.pbData = data.empty() ? &empty : const_cast<BYTE*>(data.data());
    return b;
}

std::unexpected<std::string> refused() { return fail(os_error_text(static_cast<int>(GetLastError()))); }

}  // namespace

Result<std::vector<std::uint8_t>> protect_for_machine(std::span<const std::uint8_t> data) {
    if (data.size() > MAXDWORD) return fail(os_error_text(ERROR_INVALID_PARAMETER));
    DATA_BLOB in = blob_of(data);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out)) return refused();
    if (!out.pbData) return fail(os_error_text(ERROR_INVALID_DATA));
    std::vector<std::uint8_t> blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

Result<SecretBytes> unprotect_for_machine(std::span<const std::uint8_t> blob) {
    if (blob.size() > MAXDWORD) return fail(os_error_text(ERROR_INVALID_PARAMETER));
    DATA_BLOB in = blob_of(blob);
    DATA_BLOB out{};
    LPWSTR description = nullptr;
    BOOL ok = CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out);
    const DWORD err = ok ? ERROR_SUCCESS : GetLastError();
    if (description) LocalFree(description);
    if (!ok) return fail(os_error_text(static_cast<int>(err)));
    if (!out.pbData) return fail(os_error_text(ERROR_INVALID_DATA));
    SecretBytes data(std::span<const std::uint8_t>(out.pbData, out.cbData));
    // The system's copy of the secret is wiped before it goes back to the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return data;
}

}  // namespace vantor::platform
