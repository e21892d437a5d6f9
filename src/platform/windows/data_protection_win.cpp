#include "platform/data_protection.h"

#include <windows.h>
#include <dpapi.h>

namespace vantor::platform {

namespace {

// DPAPI rejects a null input pointer even for zero bytes.
DATA_BLOB blob_of(std::span<const std::uint8_t> data) {
    static BYTE empty = 0;
    DATA_BLOB b;
    b.cbData = static_cast<DWORD>(data.size());
    // The blob only borrows the bytes, so they must outlive the call it is passed to.
    b.pbData = data.empty() ? &empty : const_cast<BYTE*>(data.data());
    return b;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> protect_for_machine(std::span<const std::uint8_t> data) {
    if (data.size() > MAXDWORD) return std::nullopt;
    DATA_BLOB in = blob_of(data);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out) || !out.pbData)
        return std::nullopt;
    std::vector<std::uint8_t> blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

std::optional<SecretBytes> unprotect_for_machine(std::span<const std::uint8_t> blob) {
    if (blob.size() > MAXDWORD) return std::nullopt;
    DATA_BLOB in = blob_of(blob);
    DATA_BLOB out{};
    LPWSTR description = nullptr;
    BOOL ok = CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out);
    if (description) LocalFree(description);
    if (!ok || !out.pbData) return std::nullopt;
    SecretBytes data(std::span<const std::uint8_t>(out.pbData, out.cbData));
    // The system's copy of the secret is wiped before it goes back to the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return data;
}

}  // namespace vantor::platform
