#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/data_dir.h"
#include "platform/device_key.h"
#include "platform/linux/tpm_device_key.h"

namespace vantor::platform {

namespace {

using SharedKey = std::shared_ptr<DeviceKey>;

// The TPM key's blob sits beside the software key file, named after the key.
std::filesystem::path blob_path(std::string_view name) {
    auto dir = key_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir / (std::string(name) + ".tpmkey");
}

bool plain_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

std::string tcti_setting() {
    const char* v = ::getenv(tpm::kTctiEnv);
    return v ? v : "";
}

// Which file the open key came from; a blob replaced since (by another
// process, say) means the key must be opened again.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const Stamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

std::optional<Stamp> stamp_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// One open TPM key per process, kept between calls: opening costs a storage
// key derivation and a load, several times a signature on a real chip, and
// every API request is signed. Failures never stay cached.
class OpenKeys {
public:
    struct Opened {
        SharedKey key;
        bool reused = false;
    };

    // `create` false: only a key whose blob exists and fits is opened.
    Result<Opened> get(std::string_view name, bool allow_reuse, bool create) {
        const auto path = blob_path(name);
        const std::string tcti = tcti_setting();
        std::lock_guard lock(m_);
        if (allow_reuse && entry_ && entry_->path == path && entry_->tcti == tcti && stamp_of(path) == entry_->stamp)
            return Opened{entry_->key, true};
        entry_.reset();
        tpm::TpmOptions options;
        options.tcti = tcti;
        options.create = create;
        auto key = tpm::open_tpm_key(path, options);
        if (!key) return fail(key.error());
        SharedKey shared(std::move(*key));
        if (auto st = stamp_of(path)) entry_ = Entry{path, tcti, *st, shared};
        return Opened{shared, false};
    }

    void forget(const SharedKey& key) {
        std::lock_guard lock(m_);
        if (entry_ && entry_->key == key) entry_.reset();
    }

private:
    struct Entry {
        std::filesystem::path path;
        std::string tcti;
        Stamp stamp;
        SharedKey key;
    };
    std::mutex m_;
    std::optional<Entry> entry_;
};

OpenKeys& open_keys() {
    // Never destroyed: signing may still run on another thread while the
    // process exits. The kept key holds nothing inside the TPM.
    static OpenKeys* keys = new OpenKeys;
    return *keys;
}

class TpmKeyHandle final : public DeviceKey {
public:
    TpmKeyHandle(std::string name, OpenKeys::Opened opened, bool create)
        : name_(std::move(name)), opened_(std::move(opened)), create_(create) {}

    Result<std::vector<std::uint8_t>> public_key_der() override { return opened_.key->public_key_der(); }

    DeviceKeyResult<DeviceKeySignature> sign_digest(const DeviceKeyDigest& digest) override {
        auto sig = opened_.key->sign_digest(digest);
        if (sig) return sig;
        open_keys().forget(opened_.key);
        // A kept connection can go stale (the TPM was reset, the broker
        // restarted): one fresh open before the caller falls back. Not after
        // a TPM that stopped answering, which would only double the wait.
        if (!opened_.reused || sig.error().kind == DeviceKeyError::Kind::not_answering) return sig;
        auto fresh = open_keys().get(name_, false, create_);
        if (!fresh) return fail(fresh.error());
        opened_ = std::move(*fresh);
        sig = opened_.key->sign_digest(digest);
        if (!sig) open_keys().forget(opened_.key);
        return sig;
    }

private:
    std::string name_;
    OpenKeys::Opened opened_;
    bool create_;
};

Result<DeviceKeyPtr> open_key(std::string_view name, bool create) {
    if (!plain_name(name)) return fail("TPM 密钥名不可用：" + std::string(name));
    auto opened = open_keys().get(name, true, create);
    if (!opened) return fail(opened.error());
    return DeviceKeyPtr(new TpmKeyHandle(std::string(name), std::move(*opened), create));
}

}  // namespace

Result<DeviceKeyPtr> open_or_create_device_key(std::string_view name) { return open_key(name, true); }

Result<DeviceKeyPtr> open_device_key(std::string_view name) { return open_key(name, false); }

}  // namespace vantor::platform
