#pragma once
// CNG key storage (NCrypt) as the device key uses it: statuses are
// SECURITY_STATUS values, 0 on success; two-call size queries are kept.
// Handles are owned objects released (NCryptFreeObject) when destroyed; a
// caller that holds both destroys the key before its provider. An interface,
// so that the key sequence can be run against a stand-in provider.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace vantor::platform::win {

using KeyStatus = std::uint32_t;

inline constexpr KeyStatus kKeyOk = 0;
inline constexpr KeyStatus kNteBadKeyset = 0x80090016;  // no key of that name
inline constexpr KeyStatus kNteExists = 0x8009000F;     // a key of that name exists
inline constexpr KeyStatus kNteNotSupported = 0x80090029;

class StoredKey {
public:
    virtual ~StoredKey() = default;
    // NCryptSetProperty(key, "UI Policy", NCRYPT_UI_POLICY{version, flags, null, null, null}, 0)
    virtual KeyStatus set_ui_policy(std::uint32_t version, std::uint32_t flags) = 0;
    // NCryptFinalizeKey(key, 0)
    virtual KeyStatus finalize() = 0;
    // NCryptExportKey(key, null, blob_type, null, out, out.size(), written, 0);
    // an empty `out` asks for the size.
    virtual KeyStatus export_public(std::string_view blob_type, std::span<std::uint8_t> out,
                                    std::uint32_t& written) = 0;
    // NCryptSignHash(key, null, digest, out, out.size(), written, 0); an empty
    // `out` asks for the size.
    virtual KeyStatus sign_hash(std::span<const std::uint8_t> digest, std::span<std::uint8_t> out,
                                std::uint32_t& written) = 0;
};

class KeyStorageProvider {
public:
    virtual ~KeyStorageProvider() = default;
    // NCryptOpenKey(provider, out, name, legacy_spec 0, flags 0)
    virtual KeyStatus open_key(std::string_view name, std::unique_ptr<StoredKey>& out) = 0;
    // NCryptCreatePersistedKey(provider, out, algorithm, name, legacy_spec, flags)
    virtual KeyStatus create_persisted_key(std::string_view algorithm, std::string_view name,
                                           std::uint32_t legacy_spec, std::uint32_t flags,
                                           std::unique_ptr<StoredKey>& out) = 0;
};

// NCryptOpenStorageProvider(out, name, 0).
KeyStatus open_storage_provider(std::string_view name, std::unique_ptr<KeyStorageProvider>& out);

}  // namespace vantor::platform::win
