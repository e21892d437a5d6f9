#include "platform/windows/ncrypt_device_key.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/stderr_line.h"
#include "platform/windows/ecc_public_blob.h"
#include "platform/windows/ncrypt_texts.h"

namespace vantor::platform::win {

namespace {

class NcryptDeviceKey final : public DeviceKey {
public:
    NcryptDeviceKey(ProviderPtr provider, KeyPtr key) : provider_(std::move(provider)), key_(std::move(key)) {}

    // The empty span asks for the size alone. The second call fills a buffer of that size, and
    // p256_der_from_blob turns the trimmed blob into DER.
    Result<std::vector<std::uint8_t>> public_key_der() override {
        std::uint32_t size = 0;
        KeyStatus st = key_->export_public(kEccPublicBlob, {}, size);
        if (st != kKeyOk || size == 0) return fail(key_storage_error("NCryptExportKey(测长)", st));
        std::vector<std::uint8_t> blob(size, 0);
        std::uint32_t written = 0;
        st = key_->export_public(kEccPublicBlob, blob, written);
        if (st != kKeyOk) return fail(key_storage_error("NCryptExportKey", st));
        // The second call may write less than the first one announced. The min means that resize
        // can shrink the blob but not pad it.
        blob.resize(std::min<std::size_t>(written, blob.size()));
        return p256_der_from_blob(blob);
    }

    DeviceKeyResult<DeviceKeySignature> sign_digest(const DeviceKeyDigest& digest) override {
        std::uint32_t size = 0;
        KeyStatus st = key_->sign_hash(digest, {}, size);
        if (st != kKeyOk || size == 0) return fail(key_storage_error("NCryptSignHash(测长)", st));
        std::vector<std::uint8_t> sig(size, 0);
        std::uint32_t written = 0;
        st = key_->sign_hash(digest, sig, written);
        if (st != kKeyOk) return fail(key_storage_error("NCryptSignHash", st));
        sig.resize(std::min<std::size_t>(written, sig.size()));
        // r‖s of P-256 is 64 bytes; anything else would not verify.
        if (sig.size() != DeviceKeySignature{}.size())
            return fail("NCryptSignHash 签名长度 " + std::to_string(sig.size()));
        DeviceKeySignature out{};
        std::copy(sig.begin(), sig.end(), out.begin());
        return out;
    }

private:
    // Declared in this order so that the key is released before its provider.
    ProviderPtr provider_;
    KeyPtr key_;
};

}  // namespace

std::string key_storage_error(std::string_view api, std::uint32_t status, std::string_view suffix) {
    std::string out(api);
    out += " 失败 0x";
    out += hex_upper_u32(status);
    out += suffix;
    return out;
}

KeyStatus open_system_provider(ProviderPtr& out) { return open_storage_provider(kPlatformProviderName, out); }

// A null provider counts as a failure even when the status is 0. The status appears twice in the
// text, once from key_storage_error and once in the brackets built here.
Result<ProviderPtr> open_platform_provider(const ProviderOpener& open) {
    ProviderPtr provider;
    KeyStatus st = open(provider);
    if (st != kKeyOk || !provider) {
        const std::string hex = hex_upper_u32(st);
        return fail(key_storage_error("NCryptOpenStorageProvider", st,
                                      "（0x" + hex + "）" + std::string(kOpenProviderSuffix)));
    }
    return provider;
}

Result<KeyPtr> open_or_create_tpm_key(KeyStorageProvider& provider, std::string_view name) {
    // Up to two rounds: a key created by someone else between our open and
    // our create (or finalize) answers NTE_EXISTS, and then it can be opened.
    for (int round = 0; round < 2; ++round) {
        KeyPtr key;
        KeyStatus st = provider.open_key(name, key);
        if (st == kKeyOk && key) return key;
        if (st != kNteBadKeyset) return fail(key_storage_error("NCryptOpenKey", st));
        key.reset();
        st = provider.create_persisted_key(kP256Algorithm, name, 0, kPersistedKeyFlags, key);
        if (st == kNteExists) continue;
        if (st != kKeyOk || !key) return fail(key_storage_error("NCryptCreatePersistedKey", st));
        if (KeyStatus ui = key->set_ui_policy(kUiPolicyVersion, kUiForceHighProtection); ui != kKeyOk)
            write_stderr_line(std::string(kUiPolicyFailedLine) + hex_upper_u32(ui));
        st = key->finalize();
        // Another process finalized the same name first: its key is the one
        // to open, as when the create itself loses.
        if (st == kNteExists) continue;
        if (st != kKeyOk) return fail(key_storage_error("NCryptFinalizeKey", st, kFinalizeSuffix));
        return key;
    }
    return fail(key_storage_error("NCryptCreatePersistedKey", kNteExists));
}

Result<DeviceKeyPtr> open_or_create_ncrypt_device_key(const ProviderOpener& open, std::string_view name) {
    auto provider = open_platform_provider(open);
    if (!provider) return fail(provider.error());
    auto key = open_or_create_tpm_key(**provider, name);
    if (!key) return fail(key.error());
    // Moving the unique_ptr leaves the provider object at the same address, so a key made from it
    // a moment ago is unaffected.
    return std::make_unique<NcryptDeviceKey>(std::move(*provider), std::move(*key));
}

Result<DeviceKeyPtr> open_ncrypt_device_key(const ProviderOpener& open, std::string_view name) {
    auto provider = open_platform_provider(open);
    if (!provider) return fail(provider.error());
    KeyPtr key;
    KeyStatus st = (*provider)->open_key(name, key);
    if (st != kKeyOk || !key) return fail(key_storage_error("NCryptOpenKey", st));
    return std::make_unique<NcryptDeviceKey>(std::move(*provider), std::move(key));
}

}  // namespace vantor::platform::win

namespace vantor::platform {

Result<DeviceKeyPtr> open_or_create_device_key(std::string_view name) {
    return win::open_or_create_ncrypt_device_key(win::open_system_provider, name);
}

Result<DeviceKeyPtr> open_device_key(std::string_view name) {
    return win::open_ncrypt_device_key(win::open_system_provider, name);
}

// The platform provider is the only one ever opened.
void allow_simulated_device_key() {}

}  // namespace vantor::platform
