#include "identity/key_store.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/base64.h"
#include "core/crypto.h"
#include "identity/key_texts.h"
#include "identity/public_key_format.h"
#include "platform/data_dir.h"
#include "platform/data_protection.h"
#include "platform/private_file.h"
#include "platform/system_random.h"

namespace vantor::identity {

namespace {

std::mutex& identity_mutex() {
    static std::mutex m;
    return m;
}

// One write per line so that concurrent writers do not interleave.
void stderr_line(const std::string& line) {
    std::string l = line + "\n";
    std::fwrite(l.data(), 1, l.size(), stderr);
    std::fflush(stderr);
}

Result<IdentityInfo> tpm_identity(const DeviceKeyOpener& open) {
    auto key = open(kTpmKeyName);
    if (!key) return fail(key.error());
    auto der = (*key)->public_key_der();
    if (!der) return fail(der.error());
    std::string pem = pem_from_der(*der);
    std::string fp = fingerprint_from_pem(pem);
    return IdentityInfo{std::move(pem), std::move(fp), std::string(kBackendTpm), std::string(kTpmKeyName)};
}

Result<SecretBytes> make_and_store_seed() {
    SecretBytes seed(crypto::kEd25519SeedSize);
    if (!platform::system_random(seed.span())) return fail(std::string(kRandomFailed));
    auto sealed = dpapi_transform(seed.view(), true);
    if (!sealed) return fail(sealed.error());
    auto written = platform::replace_file_private(software_key_path(), sealed->view());
    if (!written) return fail(std::string(kKeyWriteFailed) + written.error());
    return seed;
}

}  // namespace

std::filesystem::path identity_dir() {
    auto dir = platform::local_data_base() / "vantor" / "identity";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::filesystem::path software_key_path() { return identity_dir() / kSoftwareKeyFile; }

Result<SecretBytes> dpapi_transform(std::span<const std::uint8_t> data, bool protect) {
    if (protect) {
        auto blob = platform::protect_for_machine(data);
        if (!blob) return fail(std::string(kDpapiFailed));
        return SecretBytes(*blob);
    }
    auto plain = platform::unprotect_for_machine(data);
    if (!plain) return fail(std::string(kDpapiFailed));
    return std::move(*plain);
}

namespace {

struct SeedLoad {
    Result<SecretBytes> seed;
    bool unreadable = false;  // the file could not be read (as opposed to: read, but in no accepted form)
};

SeedLoad load_seed() {
    const auto path = software_key_path();
    auto content = platform::read_whole_file(path);
    if (!content) return {fail(std::string(kSeedReadFailed) + content.error()), true};
    SecretBytes raw(*content);
    crypto::wipe(content->data(), content->size());
    if (auto plain = dpapi_transform(raw.view(), false); plain && plain->size() == crypto::kEd25519SeedSize)
        return {std::move(*plain)};
    if (raw.size() == crypto::kEd25519SeedSize) return {std::move(raw)};
    return {fail(std::string(kSeedUnusable))};
}

// A key file that exists but cannot be read (permissions, I/O error, a
// directory in its place) may still hold the device's only seed: it is
// reported, never replaced. Only a missing file, or one that was read and is
// in neither accepted form, makes way for a new seed.
bool key_file_present(const std::filesystem::path& path) {
    std::error_code ec;
    auto st = std::filesystem::symlink_status(path, ec);
    return st.type() != std::filesystem::file_type::not_found;
}

}  // namespace

Result<SecretBytes> load_software_seed() { return load_seed().seed; }

Result<IdentityInfo> load_or_create_identity(const DeviceKeyOpener& open) {
    std::lock_guard serial(identity_mutex());
    auto tpm = tpm_identity(open);
    if (tpm) return tpm;
    stderr_line(std::string(kTpmFallbackLine) + tpm.error());

    auto loaded = load_seed();
    auto seed = std::move(loaded.seed);
    if (!seed) {
        if (loaded.unreadable && key_file_present(software_key_path())) return fail(seed.error());
        seed = make_and_store_seed();
    }
    if (!seed) return fail(seed.error());
    auto pair = crypto::ed25519_from_seed(seed->view());
    if (!pair) return fail(pair.error());
    std::string pem = pem_from_der(ed25519_der(pair->public_key));
    std::string fp = fingerprint_from_pem(pem);
    return IdentityInfo{std::move(pem), std::move(fp), std::string(kBackendSoftware), std::string(kSoftwareKeyName)};
}

}  // namespace vantor::identity
