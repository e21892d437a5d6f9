#include "identity/key_store.h"

#include <array>
#include <cstdio>
#include <string>

#include "core/base64.h"
#include "core/crypto.h"
#include "core/stderr_line.h"
#include "identity/device_key_access.h"
#include "identity/key_texts.h"
#include "identity/public_key_format.h"
#include "platform/data_dir.h"
#include "platform/data_protection.h"
#include "platform/private_file.h"
#include "platform/system_random.h"

namespace vantor::identity {

namespace {

// The valid forms are a few hundred bytes; anything larger is not read.
constexpr std::size_t kKeyFileCap = 4096;

Result<IdentityInfo> tpm_identity(const DeviceKeyOpener& open) {
    auto opened = open_device_key_pem(open);
    if (!opened) return fail(opened.error());
    std::string pem = std::move(opened->pubkey_pem);
    std::string fp = fingerprint_from_pem(pem);
    return IdentityInfo{std::move(pem), std::move(fp), std::string(kBackendTpm), std::string(kTpmKeyName)};
}

}  // namespace

std::filesystem::path identity_dir() {
    auto dir = platform::key_dir();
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
    enum class Kind { seed, unreadable, refused, wrong_form };
    Result<SecretBytes> seed;
    Kind kind = Kind::seed;
    SecretBytes raw;  // wrong_form: what was read, so that exactly that is replaced
};

SeedLoad load_seed() {
    const auto path = software_key_path();
    auto file = platform::read_small_file(path, kKeyFileCap);
    if (!file) return {fail(std::string(kSeedReadFailed) + file.error()), SeedLoad::Kind::unreadable};
    // A FIFO, a device, a directory or a huge file: not a key, and not ours to replace.
    if (file->refused) return {fail(std::string(kSeedUnusable)), SeedLoad::Kind::refused};
    SecretBytes raw(file->bytes);
    crypto::wipe(file->bytes.data(), file->bytes.size());
    if (auto plain = dpapi_transform(raw.view(), false); plain && plain->size() == crypto::kEd25519SeedSize)
        return {std::move(*plain)};
    if (raw.size() == crypto::kEd25519SeedSize) return {std::move(raw)};
    return {fail(std::string(kSeedUnusable)), SeedLoad::Kind::wrong_form, std::move(raw)};
}

// A key file that exists but cannot be read (permissions, I/O error, a
// dangling link) may still hold the device's only seed: it is reported, never
// replaced. Only a missing file, or one that was read and is in neither
// accepted form, makes way for a new seed.
bool key_file_present(const std::filesystem::path& path) {
    std::error_code ec;
    auto st = std::filesystem::symlink_status(path, ec);
    return st.type() != std::filesystem::file_type::not_found;
}

// Makes a seed and creates the key file with it. Creation is exclusive across
// processes: when another start wrote the file first, its seed is used, so
// racing starts end with one identity. `replacing` is the unusable content
// found; it gives way unless someone has replaced it already.
Result<SecretBytes> make_and_store_seed(const SecretBytes* replacing) {
    const auto path = software_key_path();
    SecretBytes seed(crypto::kEd25519SeedSize);
    if (!platform::system_random(seed.span())) return fail(std::string(kRandomFailed));
    auto sealed = dpapi_transform(seed.view(), true);
    if (!sealed) return fail(sealed.error());
    std::optional<std::span<const std::uint8_t>> old;
    if (replacing) old = replacing->view();
    // A few rounds: the winner's file may be gone again by the time it is
    // read (removed by hand, or a system whose rename is not one step).
    for (int round = 0;; ++round) {
        auto created = platform::create_file_private(path, sealed->view(), old);
        if (!created) return fail(std::string(kKeyWriteFailed) + created.error());
        if (*created) return seed;
        auto theirs = load_seed();
        if (theirs.seed || theirs.kind != SeedLoad::Kind::unreadable || key_file_present(path) || round == 2)
            return std::move(theirs.seed);
        old.reset();
    }
}

}  // namespace

Result<SecretBytes> load_software_seed() { return std::move(load_seed().seed); }

// Not serialized: the exclusive creation of the key file (and of the device
// key) keeps concurrent callers to one identity, and no lock is held while a
// file is read or a key is made.
Result<IdentityInfo> load_or_create_identity(const DeviceKeyOpener& open) {
    auto tpm = tpm_identity(open);
    if (tpm) return tpm;
    write_stderr_line(std::string(kTpmFallbackLine) + tpm.error());

    auto loaded = load_seed();
    auto seed = std::move(loaded.seed);
    if (!seed) {
        switch (loaded.kind) {
            case SeedLoad::Kind::unreadable:
                if (!key_file_present(software_key_path())) {
                    seed = make_and_store_seed(nullptr);
                    break;
                }
                // Missing when read but there now (another start has just
                // made it), or there and unreadable: reading again tells.
                seed = std::move(load_seed().seed);
                break;
            case SeedLoad::Kind::wrong_form:
                seed = make_and_store_seed(&loaded.raw);
                break;
            default:
                return fail(seed.error());
        }
    }
    if (!seed) return fail(seed.error());
    auto pair = crypto::ed25519_from_seed(seed->view());
    if (!pair) return fail(pair.error());
    std::string pem = pem_from_der(ed25519_der(pair->public_key));
    std::string fp = fingerprint_from_pem(pem);
    return IdentityInfo{std::move(pem), std::move(fp), std::string(kBackendSoftware), std::string(kSoftwareKeyName)};
}

}  // namespace vantor::identity
