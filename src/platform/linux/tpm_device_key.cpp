#include "platform/linux/tpm_device_key.h"

#include <tss2/tss2_mu.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/device_key.h"
#include "platform/linux/tpm_connection.h"
#include "platform/linux/tpm_watchdog.h"
#include "platform/os_error.h"
#include "platform/private_file.h"

namespace vantor::platform::tpm {

namespace {

// "VTK" and the parent the key was made under; then TPM2B_PUBLIC and
// TPM2B_PRIVATE as the TPM marshals them.
constexpr std::uint8_t kBlobMagic[3] = {'V', 'T', 'K'};
constexpr std::size_t kBlobHeader = 4;
// A P-256 key's blob is a few hundred bytes; the largest the marshalling
// allows still fits. Anything larger is not read.
constexpr std::size_t kBlobCap = 4096;
static_assert(kBlobHeader + sizeof(TPM2B_PUBLIC) + sizeof(TPM2B_PRIVATE) <= kBlobCap);

constexpr const char* kBlobUnreadable = "读不到 TPM 密钥: ";
constexpr const char* kBlobNotAFile = "不是普通文件，或大于 4096 字节";
constexpr const char* kBlobMissing = "TPM 密钥尚未建立";
constexpr const char* kBlobDamaged = "TPM 密钥文件已损坏或不属于本机 TPM";
constexpr const char* kBlobSetAsideFailed = "保留损坏的 TPM 密钥失败: ";

// The key's parent. Normally the storage key derived from the owner
// hierarchy; where the owner hierarchy has a password we do not know (a
// machine whose other system took ownership of the TPM), the storage key that
// system keeps at the well-known persistent handle, usable without one.
enum class Parent : std::uint8_t { Derived = 1, Persistent = 2 };
constexpr TPM2_HANDLE kPersistentSrk = 0x81000001;

constexpr TPMA_OBJECT kKeyAttributes = TPMA_OBJECT_SIGN_ENCRYPT | TPMA_OBJECT_FIXEDTPM | TPMA_OBJECT_FIXEDPARENT |
                                       TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH |
                                       TPMA_OBJECT_NODA;

template <class T>
struct EsysFree {
    void operator()(T* p) const { Esys_Free(p); }
};
template <class T>
using EsysPtr = std::unique_ptr<T, EsysFree<T>>;

// A TPM command, sent and then awaited for at most the connection's timeout.
// The synchronous ESAPI calls would retry a timed-out wait for ever.
template <class Send, class Finish>
TSS2_RC run(Send send, Finish finish) {
    TSS2_RC rc = send();
    if (rc != TSS2_RC_SUCCESS) return rc;
    return finish();
}

std::string timed_error(std::string_view api, TSS2_RC rc) {
    std::string text = tss_error(api, rc);
    if ((rc & 0xFFFF) == TSS2_BASE_RC_TRY_AGAIN) text += std::string("（") + kNoAnswer + "）";
    return text;
}

// The owner hierarchy's storage key, from the template that the TCG's
// provisioning guidance gives for an ECC SRK: the same TPM always derives
// the same key, so nothing has to be kept in its NV memory.
TPM2B_PUBLIC storage_key_template() {
    TPM2B_PUBLIC t{};
    auto& a = t.publicArea;
    a.type = TPM2_ALG_ECC;
    a.nameAlg = TPM2_ALG_SHA256;
    a.objectAttributes = TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT | TPMA_OBJECT_FIXEDTPM |
                         TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH |
                         TPMA_OBJECT_NODA;
    a.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_AES;
    a.parameters.eccDetail.symmetric.keyBits.aes = 128;
    a.parameters.eccDetail.symmetric.mode.aes = TPM2_ALG_CFB;
    a.parameters.eccDetail.scheme.scheme = TPM2_ALG_NULL;
    a.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
    a.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
    a.unique.ecc.x.size = 32;
    a.unique.ecc.y.size = 32;
    return t;
}

TPM2B_PUBLIC signing_key_template() {
    TPM2B_PUBLIC t{};
    auto& a = t.publicArea;
    a.type = TPM2_ALG_ECC;
    a.nameAlg = TPM2_ALG_SHA256;
    a.objectAttributes = kKeyAttributes;
    a.parameters.eccDetail.symmetric.algorithm = TPM2_ALG_NULL;
    a.parameters.eccDetail.scheme.scheme = TPM2_ALG_ECDSA;
    a.parameters.eccDetail.scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
    a.parameters.eccDetail.curveID = TPM2_ECC_NIST_P256;
    a.parameters.eccDetail.kdf.scheme = TPM2_ALG_NULL;
    return t;
}

// A coordinate or signature half, left-padded to 32 bytes (a TPM may drop leading zeros).
bool put_32(const TPM2B_ECC_PARAMETER& p, std::uint8_t* out) {
    if (p.size > 32) return false;
    std::memset(out, 0, 32);
    std::memcpy(out + (32 - p.size), p.buffer, p.size);
    return true;
}

struct KeyBlob {
    Parent parent = Parent::Derived;
    TPM2B_PUBLIC pub{};
    TPM2B_PRIVATE priv{};
};

// The key this store makes and nothing else: a P-256 ECDSA signing key that
// cannot leave the TPM. Another object's blob counts as damaged.
bool is_our_key(const TPMT_PUBLIC& a) {
    return a.type == TPM2_ALG_ECC && a.nameAlg == TPM2_ALG_SHA256 && a.objectAttributes == kKeyAttributes &&
           a.parameters.eccDetail.curveID == TPM2_ECC_NIST_P256 &&
           a.parameters.eccDetail.scheme.scheme == TPM2_ALG_ECDSA &&
           a.parameters.eccDetail.scheme.details.ecdsa.hashAlg == TPM2_ALG_SHA256 && a.unique.ecc.x.size <= 32 &&
           a.unique.ecc.y.size <= 32 && a.unique.ecc.x.size > 0 && a.unique.ecc.y.size > 0;
}

std::optional<KeyBlob> parse_blob(std::span<const std::uint8_t> data) {
    if (data.size() < kBlobHeader || !std::equal(kBlobMagic, kBlobMagic + 3, data.begin())) return std::nullopt;
    KeyBlob blob;
    if (data[3] != static_cast<std::uint8_t>(Parent::Derived) && data[3] != static_cast<std::uint8_t>(Parent::Persistent))
        return std::nullopt;
    blob.parent = static_cast<Parent>(data[3]);
    size_t offset = kBlobHeader;
    if (Tss2_MU_TPM2B_PUBLIC_Unmarshal(data.data(), data.size(), &offset, &blob.pub) != TSS2_RC_SUCCESS)
        return std::nullopt;
    if (Tss2_MU_TPM2B_PRIVATE_Unmarshal(data.data(), data.size(), &offset, &blob.priv) != TSS2_RC_SUCCESS)
        return std::nullopt;
    if (offset != data.size() || !is_our_key(blob.pub.publicArea)) return std::nullopt;
    return blob;
}

Result<std::vector<std::uint8_t>> serialize_blob(const KeyBlob& blob) {
    std::vector<std::uint8_t> out(kBlobHeader + sizeof(TPM2B_PUBLIC) + sizeof(TPM2B_PRIVATE));
    std::copy(kBlobMagic, kBlobMagic + 3, out.begin());
    out[3] = static_cast<std::uint8_t>(blob.parent);
    size_t offset = kBlobHeader;
    TSS2_RC rc = Tss2_MU_TPM2B_PUBLIC_Marshal(&blob.pub, out.data(), out.size(), &offset);
    if (rc == TSS2_RC_SUCCESS) rc = Tss2_MU_TPM2B_PRIVATE_Marshal(&blob.priv, out.data(), out.size(), &offset);
    if (rc != TSS2_RC_SUCCESS) return fail(tss_error("Tss2_MU_TPM2B_Marshal", rc));
    out.resize(offset);
    return out;
}

// The TPM refused the blob itself (a parameter of TPM2_Load: integrity,
// size, value ...), as opposed to a TPM that is busy, absent or unreachable.
// Only then is the blob another TPM's, or damaged, and may make way.
bool blob_rejected(TSS2_RC rc) {
    if ((rc & TSS2_RC_LAYER_MASK) != TSS2_TPM_RC_LAYER) return false;
    return (rc & TPM2_RC_FMT1) != 0 && (rc & TPM2_RC_P) != 0;
}

// The owner hierarchy will not let us make its storage key: a password we
// do not know (or a lockout after wrong ones), or the hierarchy switched off.
bool owner_refusal(TSS2_RC rc) {
    if ((rc & TSS2_RC_LAYER_MASK) != TSS2_TPM_RC_LAYER) return false;
    if (rc == TPM2_RC_LOCKOUT) return true;
    if (!(rc & TPM2_RC_FMT1)) return false;
    const TSS2_RC e = rc & 0x3F;
    return e == (TPM2_RC_BAD_AUTH & 0x3F) || e == (TPM2_RC_AUTH_FAIL & 0x3F) || e == (TPM2_RC_HIERARCHY & 0x3F);
}

// The open key: a connection and the key's saved context. Between calls
// nothing stays loaded in the TPM, so a process that ends without cleaning
// up (killed, say) leaves no object behind in a TPM without a resource
// manager; each signature loads the context, signs and flushes.
class EsysDeviceKey {
public:
    EsysDeviceKey(std::unique_ptr<TpmConnection> conn, EsysPtr<TPMS_CONTEXT> saved, std::vector<std::uint8_t> der)
        : conn_(std::move(conn)), saved_(std::move(saved)), der_(std::move(der)) {}

    const std::vector<std::uint8_t>& public_key_der() const { return der_; }

    Result<DeviceKeySignature> sign(const DeviceKeyDigest& digest) {
        SigpipeGuard quiet;
        ESYS_TR key = ESYS_TR_NONE;
        TSS2_RC rc = run([&] { return Esys_ContextLoad_Async(esys(), saved_.get()); },
            [&] { return Esys_ContextLoad_Finish(esys(), &key); });
        if (rc != TSS2_RC_SUCCESS) return fail(timed_error("Esys_ContextLoad", rc));
        auto sig = sign_loaded(key, digest);
        run([&] { return Esys_FlushContext_Async(esys(), key); },
            [&] { return Esys_FlushContext_Finish(esys()); });
        return sig;
    }

private:
    Result<DeviceKeySignature> sign_loaded(ESYS_TR key, const DeviceKeyDigest& digest) {
        TPM2B_DIGEST d{};
        d.size = 32;
        std::memcpy(d.buffer, digest.data(), 32);
        TPMT_SIG_SCHEME scheme{};
        scheme.scheme = TPM2_ALG_ECDSA;
        scheme.details.ecdsa.hashAlg = TPM2_ALG_SHA256;
        TPMT_TK_HASHCHECK check{};
        check.tag = TPM2_ST_HASHCHECK;
        check.hierarchy = TPM2_RH_NULL;
        TPMT_SIGNATURE* raw = nullptr;
        TSS2_RC rc = run([&] {
                return Esys_Sign_Async(esys(), key, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &d, &scheme,
                                       &check);
            },
            [&] { return Esys_Sign_Finish(esys(), &raw); });
        EsysPtr<TPMT_SIGNATURE> sig(raw);
        if (rc != TSS2_RC_SUCCESS) return fail(timed_error("Esys_Sign", rc));
        if (!sig || sig->sigAlg != TPM2_ALG_ECDSA) return fail("Esys_Sign 失败：签名算法不符");
        DeviceKeySignature out{};
        if (!put_32(sig->signature.ecdsa.signatureR, out.data()) ||
            !put_32(sig->signature.ecdsa.signatureS, out.data() + 32))
            return fail("Esys_Sign 失败：签名长度不符");
        return out;
    }

    ESYS_CONTEXT* esys() const { return conn_->esys(); }

    std::unique_ptr<TpmConnection> conn_;
    EsysPtr<TPMS_CONTEXT> saved_;
    std::vector<std::uint8_t> der_;
};

// The steps of opening or creating, on one connection. Transient objects are
// flushed on every path: the raw simulator has no resource manager to do it.
class Opener {
public:
    explicit Opener(std::unique_ptr<TpmConnection> conn) : conn_(std::move(conn)) {}
    ~Opener() {
        flush(primary_);
        flush(key_);
        if (persistent_ != ESYS_TR_NONE && conn_) Esys_TR_Close(esys(), &persistent_);
    }

    // Makes `which` the parent of what follows.
    Status use_parent(Parent which) {
        if (which == Parent::Derived) {
            if (primary_ == ESYS_TR_NONE)
                if (auto p = create_primary(); !p) return p;
            parent_ = primary_;
        } else {
            if (persistent_ == ESYS_TR_NONE)
                if (auto p = open_persistent(); !p) return p;
            parent_ = persistent_;
        }
        kind_ = which;
        return {};
    }

    // The parent for a new key: the derived storage key, else (the owner
    // hierarchy refusing us) the persistent one.
    Status use_new_parent() {
        auto derived = use_parent(Parent::Derived);
        if (derived || !owner_refused_) return derived;
        if (auto persistent = use_parent(Parent::Persistent); !persistent)
            return fail(derived.error() + "；" + persistent.error());
        return {};
    }
    Parent parent_kind() const { return kind_; }
    // The blob's parent is gone from the TPM (the persistent key was evicted).
    bool parent_missing() const { return parent_missing_; }

    std::unique_ptr<TpmConnection> take_connection() { return std::move(conn_); }

    // The loaded key's context, kept outside the TPM; the key itself is flushed.
    Result<EsysPtr<TPMS_CONTEXT>> save_key() {
        TPMS_CONTEXT* raw = nullptr;
        TSS2_RC rc = run([&] { return Esys_ContextSave_Async(esys(), key_); },
            [&] { return Esys_ContextSave_Finish(esys(), &raw); });
        EsysPtr<TPMS_CONTEXT> saved(raw);
        flush(std::exchange(key_, ESYS_TR_NONE));
        if (rc != TSS2_RC_SUCCESS || !saved) return fail(timed_error("Esys_ContextSave", rc));
        return saved;
    }

    Status create_primary() {
        TPM2B_SENSITIVE_CREATE sensitive{};
        TPM2B_PUBLIC tmpl = storage_key_template();
        TPM2B_DATA outside{};
        TPML_PCR_SELECTION pcrs{};
        TPM2B_PUBLIC* pub = nullptr;
        TPM2B_CREATION_DATA* data = nullptr;
        TPM2B_DIGEST* hash = nullptr;
        TPMT_TK_CREATION* ticket = nullptr;
        TSS2_RC rc = run([&] {
                return Esys_CreatePrimary_Async(esys(), ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                                                ESYS_TR_NONE, &sensitive, &tmpl, &outside, &pcrs);
            },
            [&] { return Esys_CreatePrimary_Finish(esys(), &primary_, &pub, &data, &hash, &ticket); });
        Esys_Free(pub);
        Esys_Free(data);
        Esys_Free(hash);
        Esys_Free(ticket);
        if (rc != TSS2_RC_SUCCESS) {
            primary_ = ESYS_TR_NONE;
            std::string text = timed_error("Esys_CreatePrimary", rc);
            owner_refused_ = owner_refusal(rc);
            if (owner_refused_) text += "（所有者层级设了口令或已停用）";
            return fail(text);
        }
        return {};
    }

    Status open_persistent() {
        ESYS_TR tr = ESYS_TR_NONE;
        TSS2_RC rc = run([&] { return Esys_TR_FromTPMPublic_Async(esys(), kPersistentSrk, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE); },
            [&] { return Esys_TR_FromTPMPublic_Finish(esys(), &tr); });
        if (rc != TSS2_RC_SUCCESS) {
            parent_missing_ = (rc & TSS2_RC_LAYER_MASK) == TSS2_TPM_RC_LAYER && (rc & TPM2_RC_FMT1) &&
                              (rc & 0x3F) == (TPM2_RC_HANDLE & 0x3F);
            return fail(timed_error("Esys_TR_FromTPMPublic(0x81000001)", rc));
        }
        persistent_ = tr;
        TPM2B_PUBLIC* pub = nullptr;
        TPM2B_NAME* name = nullptr;
        TPM2B_NAME* qualified = nullptr;
        rc = run([&] { return Esys_ReadPublic_Async(esys(), tr, ESYS_TR_NONE, ESYS_TR_NONE, ESYS_TR_NONE); },
            [&] { return Esys_ReadPublic_Finish(esys(), &pub, &name, &qualified); });
        EsysPtr<TPM2B_PUBLIC> owned(pub);
        Esys_Free(name);
        Esys_Free(qualified);
        if (rc != TSS2_RC_SUCCESS) return fail(timed_error("Esys_ReadPublic(0x81000001)", rc));
        // A storage key: restricted, for decryption, bound to this TPM, usable without a policy.
        constexpr TPMA_OBJECT need = TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT | TPMA_OBJECT_FIXEDTPM |
                                     TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_USERWITHAUTH;
        const TPMA_OBJECT has = pub ? pub->publicArea.objectAttributes : 0;
        if ((has & need) != need || (has & TPMA_OBJECT_SIGN_ENCRYPT))
            return fail("0x81000001 不是存储密钥");
        return {};
    }

    Result<KeyBlob> create_key() {
        TPM2B_SENSITIVE_CREATE sensitive{};
        TPM2B_PUBLIC tmpl = signing_key_template();
        TPM2B_DATA outside{};
        TPML_PCR_SELECTION pcrs{};
        TPM2B_PRIVATE* priv = nullptr;
        TPM2B_PUBLIC* pub = nullptr;
        TPM2B_CREATION_DATA* data = nullptr;
        TPM2B_DIGEST* hash = nullptr;
        TPMT_TK_CREATION* ticket = nullptr;
        TSS2_RC rc = run([&] {
                return Esys_Create_Async(esys(), parent_, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                                         &sensitive, &tmpl, &outside, &pcrs);
            },
            [&] { return Esys_Create_Finish(esys(), &priv, &pub, &data, &hash, &ticket); });
        EsysPtr<TPM2B_PRIVATE> priv_owned(priv);
        EsysPtr<TPM2B_PUBLIC> pub_owned(pub);
        Esys_Free(data);
        Esys_Free(hash);
        Esys_Free(ticket);
        if (rc != TSS2_RC_SUCCESS) return fail(timed_error("Esys_Create", rc));
        if (!priv || !pub || !is_our_key(pub->publicArea)) return fail("Esys_Create 失败：TPM 给出的密钥不符");
        KeyBlob blob;
        blob.parent = kind_;
        blob.pub = *pub;
        blob.priv = *priv;
        return blob;
    }

    // The TPM's own code on failure, so that the caller can tell a foreign blob.
    Result<void> load(const KeyBlob& blob, TSS2_RC& rc) {
        rc = run([&] {
                return Esys_Load_Async(esys(), parent_, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &blob.priv,
                                       &blob.pub);
            },
            [&] { return Esys_Load_Finish(esys(), &key_); });
        if (rc != TSS2_RC_SUCCESS) {
            key_ = ESYS_TR_NONE;
            return fail(timed_error("Esys_Load", rc));
        }
        // The key needs its parent only to be loaded; freeing the slot now
        // keeps us to one transient object per connection.
        if (parent_ == primary_) parent_ = ESYS_TR_NONE;
        flush(std::exchange(primary_, ESYS_TR_NONE));
        return {};
    }

private:
    ESYS_CONTEXT* esys() const { return conn_->esys(); }
    void flush(ESYS_TR h) {
        if (h == ESYS_TR_NONE || !conn_) return;
        run([&] { return Esys_FlushContext_Async(esys(), h); },
            [&] { return Esys_FlushContext_Finish(esys()); });
    }

    std::unique_ptr<TpmConnection> conn_;
    ESYS_TR primary_ = ESYS_TR_NONE;
    ESYS_TR persistent_ = ESYS_TR_NONE;
    ESYS_TR parent_ = ESYS_TR_NONE;
    Parent kind_ = Parent::Derived;
    ESYS_TR key_ = ESYS_TR_NONE;
    bool owner_refused_ = false;
    bool parent_missing_ = false;
};

std::vector<std::uint8_t> spki_der(const TPMT_PUBLIC& a) {
    std::array<std::uint8_t, 32> x{}, y{};
    put_32(a.unique.ecc.x, x.data());
    put_32(a.unique.ecc.y, y.data());
    return p256_public_key_der(x, y);
}

using KeyPtr = std::shared_ptr<EsysDeviceKey>;

Result<KeyPtr> make_key(Opener& op, const TPMT_PUBLIC& pub) {
    auto saved = op.save_key();
    if (!saved) return fail(saved.error());
    return std::make_shared<EsysDeviceKey>(op.take_connection(), std::move(*saved), spki_der(pub));
}

// The name a damaged blob is kept under: beside it, with the time it was set aside.
std::string damaged_suffix() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char stamp[32] = "unknown-time";
    if (::gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(".damaged-") + stamp;
}

Result<KeyPtr> open_unbounded(const std::filesystem::path& path, const TpmOptions& options) {
    SigpipeGuard quiet;
    auto conn = TpmConnection::open(options.tcti, options.timeout);
    if (!conn) return fail(conn.error());
    Opener op(std::move(*conn));

    // A few rounds: a blob another process wrote between our look and our
    // write is that process's key, and we load it instead.
    for (int round = 0; round < 3; ++round) {
        std::error_code ec;
        const bool present = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
        std::optional<std::vector<std::uint8_t>> damaged;
        if (present) {
            auto file = read_small_file(path, kBlobCap);
            if (!file) return fail(std::string(kBlobUnreadable) + file.error());
            if (file->refused) return fail(std::string(kBlobUnreadable) + kBlobNotAFile);
            if (auto blob = parse_blob(file->bytes)) {
                auto parent = op.use_parent(blob->parent);
                // Without its parent the blob is of no use any more; any other
                // failure may pass, and the blob stays.
                if (!parent && !op.parent_missing()) return fail(parent.error());
                if (parent) {
                    TSS2_RC rc = 0;
                    auto loaded = op.load(*blob, rc);
                    if (loaded) return make_key(op, blob->pub.publicArea);
                    if (!blob_rejected(rc)) return fail(loaded.error());
                }
            }
            damaged = std::move(file->bytes);
        }
        if (!options.create) return fail(present ? kBlobDamaged : kBlobMissing);
        // A blob this TPM cannot use may still be the device's old key (a
        // restored TPM, a parent that comes back): kept, never overwritten.
        if (damaged) {
            auto aside = set_aside_if_holds(path, *damaged, damaged_suffix());
            if (!aside) return fail(std::string(kBlobSetAsideFailed) + aside.error());
            if (!*aside) continue;  // changed meanwhile: look again
        }
        // No blob: make the key.
        if (auto parent = op.use_new_parent(); !parent) return fail(parent.error());
        auto made = op.create_key();
        if (!made) return fail(made.error());
        auto bytes = serialize_blob(*made);
        if (!bytes) return fail(bytes.error());
        // Only where none is: a concurrent writer's blob wins, and is loaded next round.
        auto stored = create_file_private(path, *bytes);
        if (!stored) return fail("写 TPM 密钥失败: " + stored.error());
        if (!*stored) continue;
        TSS2_RC rc = 0;
        if (auto loaded = op.load(*made, rc); !loaded) return fail(loaded.error());
        return make_key(op, made->pub.publicArea);
    }
    return fail("写 TPM 密钥失败：另一进程同时在建密钥");
}

// What callers hold: every TPM exchange runs under the watchdog (closing
// the connection does not talk to the TPM). After a failure the connection
// is not trusted again; the caller opens a new one.
class BoundedDeviceKey final : public DeviceKey {
public:
    BoundedDeviceKey(KeyPtr key, std::chrono::milliseconds limit)
        : key_(std::move(key)), der_(key_->public_key_der()), limit_(limit) {}

    Result<std::vector<std::uint8_t>> public_key_der() override { return der_; }

    DeviceKeyResult<DeviceKeySignature> sign_digest(const DeviceKeyDigest& digest) override {
        std::lock_guard lock(m_);
        if (broken_) return std::unexpected(DeviceKeyError("TPM 连接已失效", *broken_));
        auto sig = within<DeviceKeySignature>(limit_, [k = key_, d = digest] { return k->sign(d); });
        if (!sig) broken_ = sig.error().kind;
        return sig;
    }

private:
    std::mutex m_;
    KeyPtr key_;
    std::vector<std::uint8_t> der_;
    std::chrono::milliseconds limit_;
    // Set once a signature failed: how it failed, which later refusals repeat.
    std::optional<DeviceKeyError::Kind> broken_;
};

}  // namespace

Result<DeviceKeyPtr> open_tpm_key(const std::filesystem::path& blob, const TpmOptions& options) {
    // A refused setting ends here, as a machine without a TPM does: nothing
    // is loaded, run or reached.
    auto conf = chosen_tcti(options.tcti);
    if (!conf) return fail(conf.error());
    if (auto none = no_tpm_here(*conf)) return fail(*none);
    TpmOptions chosen = options;
    chosen.tcti = *conf;
    auto key = within<KeyPtr>(chosen.timeout, [blob, chosen] { return open_unbounded(blob, chosen); });
    if (!key) return fail(std::move(key.error().text));
    return std::make_unique<BoundedDeviceKey>(std::move(*key), options.timeout);
}

}  // namespace vantor::platform::tpm
