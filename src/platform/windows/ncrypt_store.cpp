/*
 * Implements the key storage interface with NCrypt calls. open_storage_provider puts the provider
 * handle into a shared owner, and each key opened or created through the resulting provider object
 * holds a share of that owner, so the keys may outlive the provider object. Text arguments are
 * widened just before a call, and the status goes back to the caller as an unsigned number. A
 * newly created key takes its UI policy first and is then finalized; NCrypt does not let it sign
 * before that.
 */
#include "platform/windows/ncrypt_store.h"

#include <windows.h>
#include <ncrypt.h>

#include <string>

#include "platform/windows/win_text.h"

namespace vantor::platform::win {

namespace {

// The provider handle is shared with every key opened from it, so it is
// freed only after the last of them, whatever order the owners go in.
struct ProviderHandle {
    NCRYPT_PROV_HANDLE h = 0;
    explicit ProviderHandle(NCRYPT_PROV_HANDLE v) : h(v) {}
    ProviderHandle(const ProviderHandle&) = delete;
    ProviderHandle& operator=(const ProviderHandle&) = delete;
    ~ProviderHandle() {
        if (h) NCryptFreeObject(h);
    }
};

// The cast keeps the bit pattern: NTE_BAD_KEYSET is the signed value -2146893802 and comes out as
// 0x80090016, so it compares equal to kNteBadKeyset.
KeyStatus status_of(SECURITY_STATUS s) { return static_cast<KeyStatus>(s); }

class NcryptKey final : public StoredKey {
public:
    // Takes ownership of `key`, which must be nonzero because the destructor frees it unchecked;
    // adopt turns zero handles away.
    NcryptKey(NCRYPT_KEY_HANDLE key, std::shared_ptr<ProviderHandle> provider)
        : key_(key), provider_(std::move(provider)) {}
    NcryptKey(const NcryptKey&) = delete;
    NcryptKey& operator=(const NcryptKey&) = delete;
    ~NcryptKey() override {
        NCryptFreeObject(key_);  // the key first; provider_ goes after
    }

    KeyStatus set_ui_policy(std::uint32_t version, std::uint32_t flags) override {
        NCRYPT_UI_POLICY policy{};
        policy.dwVersion = version;
        policy.dwFlags = flags;
        policy.pszCreationTitle = nullptr;
        policy.pszFriendlyName = nullptr;
        policy.pszDescription = nullptr;
        // Two 4-byte DWORDs and three 8-byte pointers make 32, so this builds only with 64-bit
        // pointers.
        static_assert(sizeof(NCRYPT_UI_POLICY) == 32);
        return status_of(NCryptSetProperty(key_, NCRYPT_UI_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&policy),
                                           sizeof policy, 0));
    }

    KeyStatus finalize() override { return status_of(NCryptFinalizeKey(key_, 0)); }

    // With an empty `out` the call gets a null buffer and reports the needed size in `written`; a
    // second call with a buffer of that size fetches the blob.
    KeyStatus export_public(std::string_view blob_type, std::span<std::uint8_t> out, std::uint32_t& written) override {
        const std::wstring type = widen(blob_type);
        // Starting at 0 gives `written` a defined value even when the call fails without setting
        // it.
        DWORD n = 0;
        SECURITY_STATUS s = NCryptExportKey(key_, 0, type.c_str(), nullptr, out.empty() ? nullptr : out.data(),
                                            static_cast<DWORD>(out.size()), &n, 0);
        written = n;
        return status_of(s);
    }

    KeyStatus sign_hash(std::span<const std::uint8_t> digest, std::span<std::uint8_t> out,
                        std::uint32_t& written) override {
        DWORD n = 0;
        // The null padding info suits ECDSA, which has no padding scheme to choose. The digest is
        // input only; the cast is there because the API declares the parameter without const.
        SECURITY_STATUS s = NCryptSignHash(key_, nullptr, const_cast<PBYTE>(digest.data()),
                                           static_cast<DWORD>(digest.size()), out.empty() ? nullptr : out.data(),
                                           static_cast<DWORD>(out.size()), &n, 0);
        written = n;
        return status_of(s);
    }

private:
    NCRYPT_KEY_HANDLE key_;
    std::shared_ptr<ProviderHandle> provider_;
};

class NcryptProvider final : public KeyStorageProvider {
public:
    explicit NcryptProvider(std::shared_ptr<ProviderHandle> h) : h_(std::move(h)) {}

    KeyStatus open_key(std::string_view name, std::unique_ptr<StoredKey>& out) override {
        // Cleared first, so a failed open cannot leave the caller with an earlier key.
        out.reset();
        const std::wstring wname = widen(name);
        NCRYPT_KEY_HANDLE key = 0;
        SECURITY_STATUS s = NCryptOpenKey(h_->h, &key, wname.c_str(), 0, 0);
        adopt(s, key, out);
        return status_of(s);
    }

    KeyStatus create_persisted_key(std::string_view algorithm, std::string_view name, std::uint32_t legacy_spec,
                                   std::uint32_t flags, std::unique_ptr<StoredKey>& out) override {
        out.reset();
        const std::wstring walg = widen(algorithm);
        const std::wstring wname = widen(name);
        NCRYPT_KEY_HANDLE key = 0;
        SECURITY_STATUS s = NCryptCreatePersistedKey(h_->h, &key, walg.c_str(), wname.c_str(), legacy_spec, flags);
        adopt(s, key, out);
        return status_of(s);
    }

private:
    // A handle that came back is owned whatever the status, so it is freed;
    // the caller sees a key only on success.
    void adopt(SECURITY_STATUS s, NCRYPT_KEY_HANDLE key, std::unique_ptr<StoredKey>& out) {
        if (!key) return;
        auto owned = std::make_unique<NcryptKey>(key, h_);
        if (s == ERROR_SUCCESS) out = std::move(owned);
    }

    std::shared_ptr<ProviderHandle> h_;
};

}  // namespace

KeyStatus open_storage_provider(std::string_view name, std::unique_ptr<KeyStorageProvider>& out) {
    out.reset();
    const std::wstring wname = widen(name);
    NCRYPT_PROV_HANDLE h = 0;
    SECURITY_STATUS s = NCryptOpenStorageProvider(&h, wname.c_str(), 0);
    // Wrapped before the status is looked at, so a handle that came with a failure is still freed
    // on return.
    auto owned = h ? std::make_shared<ProviderHandle>(h) : nullptr;
    if (s == ERROR_SUCCESS && owned) out = std::make_unique<NcryptProvider>(std::move(owned));
    return status_of(s);
}

}  // namespace vantor::platform::win
