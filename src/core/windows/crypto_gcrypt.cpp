// Windows crypto backend: SHA-256 from BCrypt, Ed25519 from libgcrypt
// (Debian's mingw build).
#include <windows.h>
#include <bcrypt.h>
#include <gcrypt.h>

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <stdexcept>

#include "core/crypto.h"

namespace vantor::crypto {

namespace {

void ensure_init() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        if (!gcry_check_version(GCRYPT_VERSION)) return;
        // Keys live in SecretBytes, which wipes them; libgcrypt's locked pool
        // would only add warnings where locking memory is not allowed.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        ok = true;
    });
    if (!ok) throw std::runtime_error("libgcrypt 初始化失败");
}

struct Mpi {
    gcry_mpi_t m = nullptr;
    Mpi() = default;
    explicit Mpi(gcry_mpi_t v) : m(v) {}
    Mpi(const Mpi&) = delete;
    Mpi& operator=(const Mpi&) = delete;
    ~Mpi() {
        if (m) gcry_mpi_release(m);
    }
};

struct Point {
    gcry_mpi_point_t p = nullptr;
    Point() = default;
    explicit Point(gcry_mpi_point_t v) : p(v) {}
    Point(const Point&) = delete;
    Point& operator=(const Point&) = delete;
    ~Point() {
        if (p) gcry_mpi_point_release(p);
    }
};

struct Ctx {
    gcry_ctx_t c = nullptr;
    Ctx() = default;
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;
    ~Ctx() {
        if (c) gcry_ctx_release(c);
    }
};

// Writes an unsigned MPI as `n` big-endian bytes; false when it does not fit.
bool mpi_to_be(gcry_mpi_t m, std::uint8_t* out, std::size_t n) {
    std::size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &written, m) != 0 || written > n) return false;
    std::memset(out, 0, n);
    return gcry_mpi_print(GCRYMPI_FMT_USG, out + (n - written), written, &written, m) == 0;
}

// Ed25519 is built from libgcrypt's hash, big-number and curve primitives
// rather than gcry_pk_sign: its S-expressions carry at most 64 KiB, and a
// longer message there aborts the process.

// The group order L = 2^252 + 27742317777372353535851937790883648493, the
// field prime p = 2^255 - 19 and the curve constant d = -121665/121666.
constexpr const char* kGroupOrderHex = "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED";
constexpr const char* kFieldPrimeHex = "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED";
constexpr const char* kCurveDHex = "52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3";

gcry_mpi_t mpi_from_hex(const char* hex) {
    gcry_mpi_t m = nullptr;
    if (gcry_mpi_scan(&m, GCRYMPI_FMT_HEX, hex, 0, nullptr) != 0) return nullptr;
    return m;
}

// SHA-512 over the pieces in turn, each fed as it is (no copy of the message).
// `secret` keeps the hash state in libgcrypt's secure allocation; it is wiped
// on close either way.
bool sha512(std::initializer_list<std::span<const std::uint8_t>> parts, std::uint8_t* out, bool secret) {
    gcry_md_hd_t md = nullptr;
    if (gcry_md_open(&md, GCRY_MD_SHA512, secret ? GCRY_MD_FLAG_SECURE : 0) != 0) return false;
    for (auto part : parts)
        if (!part.empty()) gcry_md_write(md, part.data(), part.size());
    const unsigned char* digest = gcry_md_read(md, GCRY_MD_SHA512);
    if (digest) std::memcpy(out, digest, 64);
    gcry_md_close(md);
    return digest != nullptr;
}

// A little-endian number as an MPI. Secret numbers are flagged secure, which
// also makes libgcrypt multiply points by them in constant time.
bool mpi_from_le(const std::uint8_t* in, std::size_t n, Mpi& out, bool secret) {
    SecretBytes be(n);
    for (std::size_t i = 0; i < n; ++i) be.data()[i] = in[n - 1 - i];
    if (gcry_mpi_scan(&out.m, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr) != 0) return false;
    if (secret) gcry_mpi_set_flag(out.m, GCRYMPI_FLAG_SECURE);
    return true;
}

bool mpi_to_le(gcry_mpi_t m, std::uint8_t* out, std::size_t n) {
    SecretBytes be(n);
    if (!mpi_to_be(m, be.data(), n)) return false;
    for (std::size_t i = 0; i < n; ++i) out[i] = be.data()[n - 1 - i];
    return true;
}

// RFC 8032 5.1.2: y little-endian, the low bit of x in the top bit.
bool encode_point(gcry_mpi_point_t p, gcry_ctx_t ctx, std::uint8_t* out) {
    Mpi x(gcry_mpi_new(0)), y(gcry_mpi_new(0));
    if (gcry_mpi_ec_get_affine(x.m, y.m, p, ctx) != 0) return false;
    if (!mpi_to_le(y.m, out, 32)) return false;
    if (gcry_mpi_test_bit(x.m, 0)) out[31] |= 0x80;
    return true;
}

// RFC 8032 5.1.3, on public data. libgcrypt's own decoder takes values that
// are not curve points and then aborts in the field arithmetic.
bool decode_point(const std::uint8_t* in, Point& out) {
    std::uint8_t bytes[32];
    std::memcpy(bytes, in, 32);
    const bool x_odd = (bytes[31] & 0x80) != 0;
    bytes[31] &= 0x7f;
    Mpi p(mpi_from_hex(kFieldPrimeHex)), d(mpi_from_hex(kCurveDHex)), y;
    if (!p.m || !d.m || !mpi_from_le(bytes, 32, y, false) || gcry_mpi_cmp(y.m, p.m) >= 0) return false;

    // x^2 = (y^2 - 1) / (d y^2 + 1); the candidate root is (x^2)^((p+3)/8).
    Mpi one(gcry_mpi_set_ui(nullptr, 1)), y2(gcry_mpi_new(0)), u(gcry_mpi_new(0)), v(gcry_mpi_new(0)),
        x2(gcry_mpi_new(0)), e(gcry_mpi_new(0)), x(gcry_mpi_new(0)), t(gcry_mpi_new(0));
    gcry_mpi_mulm(y2.m, y.m, y.m, p.m);
    gcry_mpi_add(u.m, y2.m, p.m);
    gcry_mpi_sub_ui(u.m, u.m, 1);
    gcry_mpi_mod(u.m, u.m, p.m);
    gcry_mpi_mulm(v.m, d.m, y2.m, p.m);
    gcry_mpi_addm(v.m, v.m, one.m, p.m);
    if (!gcry_mpi_invm(t.m, v.m, p.m)) return false;
    gcry_mpi_mulm(x2.m, u.m, t.m, p.m);
    gcry_mpi_add_ui(e.m, p.m, 3);
    gcry_mpi_rshift(e.m, e.m, 3);
    gcry_mpi_powm(x.m, x2.m, e.m, p.m);

    gcry_mpi_mulm(t.m, x.m, x.m, p.m);
    if (gcry_mpi_cmp(t.m, x2.m) != 0) {
        // The other root: x times sqrt(-1) = 2^((p-1)/4), when x^2 = -x2.
        Mpi minus_x2(gcry_mpi_new(0)), two(gcry_mpi_set_ui(nullptr, 2)), root(gcry_mpi_new(0));
        gcry_mpi_sub(minus_x2.m, p.m, x2.m);
        if (gcry_mpi_cmp(t.m, minus_x2.m) != 0) return false;
        gcry_mpi_sub_ui(e.m, p.m, 1);
        gcry_mpi_rshift(e.m, e.m, 2);
        gcry_mpi_powm(root.m, two.m, e.m, p.m);
        gcry_mpi_mulm(x.m, x.m, root.m, p.m);
    }
    if (gcry_mpi_cmp_ui(x.m, 0) == 0 && x_odd) return false;
    if ((gcry_mpi_test_bit(x.m, 0) != 0) != x_odd) gcry_mpi_sub(x.m, p.m, x.m);
    out.p = gcry_mpi_point_new(0);
    gcry_mpi_point_set(out.p, x.m, y.m, one.m);
    return true;
}

// The curve, its base point and L, for one operation.
struct Curve {
    Ctx ctx;
    Point base;
    Mpi order;
    bool open() {
        if (gcry_mpi_ec_new(&ctx.c, nullptr, "Ed25519") != 0) return false;
        base.p = gcry_mpi_ec_get_point("g", ctx.c, 1);
        order.m = mpi_from_hex(kGroupOrderHex);
        return base.p && order.m;
    }
};

// RFC 8032 5.1.5: the secret scalar is the clamped lower half of
// SHA-512(seed); the upper half is the prefix that makes r.
struct ExpandedKey {
    Mpi scalar;
    SecretBytes prefix = SecretBytes(32);
};

bool expand_seed(const std::uint8_t* seed, ExpandedKey& out) {
    SecretBytes h(64);
    if (!sha512({std::span<const std::uint8_t>(seed, 32)}, h.data(), true)) return false;
    h.data()[0] &= 248;
    h.data()[31] &= 127;
    h.data()[31] |= 64;
    std::memcpy(out.prefix.data(), h.data() + 32, 32);
    return mpi_from_le(h.data(), 32, out.scalar, true);
}

// The compressed point [s]B.
bool derive_public(std::span<const std::uint8_t> seed, Ed25519PublicKey& out) {
    ExpandedKey key;
    Curve curve;
    if (seed.size() != 32 || !expand_seed(seed.data(), key) || !curve.open()) return false;
    Point a(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(a.p, key.scalar.m, curve.base.p, curve.ctx.c);
    return encode_point(a.p, curve.ctx.c, out.data());
}

// k = SHA-512(R || A || M) mod L.
bool challenge(const std::uint8_t* r, const std::uint8_t* a, std::span<const std::uint8_t> message,
               gcry_mpi_t order, Mpi& out) {
    std::uint8_t digest[64];
    Mpi wide;
    if (!sha512({std::span<const std::uint8_t>(r, 32), std::span<const std::uint8_t>(a, 32), message}, digest,
                false) ||
        !mpi_from_le(digest, sizeof digest, wide, false))
        return false;
    out.m = gcry_mpi_new(256);
    gcry_mpi_mod(out.m, wide.m, order);
    return true;
}

BCRYPT_ALG_HANDLE sha256_algorithm() {
    // Algorithm handles may be shared between threads; opened once.
    static BCRYPT_ALG_HANDLE alg = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) h = nullptr;
        return h;
    }();
    return alg;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    Sha256Digest out{};
    BCRYPT_ALG_HANDLE alg = sha256_algorithm();
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = alg && BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
    // BCryptHashData takes a ULONG length: feed large inputs in pieces.
    std::size_t done = 0;
    while (ok && done < data.size()) {
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(data.size() - done, 1u << 30));
        ok = BCryptHashData(hash, const_cast<PUCHAR>(data.data() + done), n, 0) >= 0;
        done += n;
    }
    ok = ok && BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0) >= 0;
    if (hash) BCryptDestroyHash(hash);
    if (!ok) {
        // The system's hash is not available: libgcrypt computes the same digest.
        ensure_init();
        gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), data.data(), data.size());
    }
    return out;
}

Result<Ed25519KeyPair> ed25519_from_seed(std::span<const std::uint8_t> seed) {
    if (seed.size() != kEd25519SeedSize) return fail("Ed25519 种子长度不是 32 字节");
    ensure_init();
    Ed25519KeyPair pair;
    if (!derive_public(seed, pair.public_key)) return fail("Ed25519 公钥计算失败");
    // The expanded key keeps seed || public key: signing needs both.
    pair.secret = SecretBytes(64);
    std::memcpy(pair.secret.data(), seed.data(), 32);
    std::memcpy(pair.secret.data() + 32, pair.public_key.data(), 32);
    return pair;
}

Ed25519Signature ed25519_sign(const Ed25519KeyPair& key, std::span<const std::uint8_t> message) {
    ensure_init();
    if (key.secret.size() != 64) throw std::invalid_argument("ed25519_sign: not a key pair of this backend");
    const std::uint8_t* public_key = key.secret.data() + 32;
    ExpandedKey expanded;
    Curve curve;
    if (!expand_seed(key.secret.data(), expanded) || !curve.open()) throw std::runtime_error("Ed25519 签名失败");

    // r = SHA-512(prefix || M) mod L, R = [r]B.
    Ed25519Signature out{};
    Mpi r_wide, r(gcry_mpi_snew(256));
    {
        SecretBytes digest(64);
        if (!sha512({expanded.prefix.view(), message}, digest.data(), true) ||
            !mpi_from_le(digest.data(), digest.size(), r_wide, true))
            throw std::runtime_error("Ed25519 签名失败");
    }
    gcry_mpi_mod(r.m, r_wide.m, curve.order.m);
    Point big_r(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(big_r.p, r.m, curve.base.p, curve.ctx.c);
    if (!encode_point(big_r.p, curve.ctx.c, out.data())) throw std::runtime_error("Ed25519 签名失败");

    // S = (r + k * s) mod L.
    Mpi k, s(gcry_mpi_snew(256));
    if (!challenge(out.data(), public_key, message, curve.order.m, k)) throw std::runtime_error("Ed25519 签名失败");
    gcry_mpi_mulm(s.m, k.m, expanded.scalar.m, curve.order.m);
    gcry_mpi_addm(s.m, s.m, r.m, curve.order.m);
    if (!mpi_to_le(s.m, out.data() + 32, 32)) throw std::runtime_error("Ed25519 签名格式异常");
    return out;
}

// RFC 8032 5.1.7: S below L, A a canonical encoding of a curve point not of
// small order, and
// [S]B - [k]A encoding to R exactly (which also refuses a non-canonical R).
bool ed25519_verify(const Ed25519PublicKey& public_key, std::span<const std::uint8_t> message,
                    const Ed25519Signature& signature) {
    ensure_init();
    Curve curve;
    Mpi s;
    if (!curve.open() || !mpi_from_le(signature.data() + 32, 32, s, false) ||
        gcry_mpi_cmp(s.m, curve.order.m) >= 0)
        return false;

    Point a;
    if (!decode_point(public_key.data(), a)) return false;
    // A key of small order ([8]A the neutral point) lets anyone make a
    // signature that passes; the Linux backend refuses such keys too.
    Point a2(gcry_mpi_point_new(0)), a4(gcry_mpi_point_new(0)), a8(gcry_mpi_point_new(0));
    gcry_mpi_ec_dup(a2.p, a.p, curve.ctx.c);
    gcry_mpi_ec_dup(a4.p, a2.p, curve.ctx.c);
    gcry_mpi_ec_dup(a8.p, a4.p, curve.ctx.c);
    static const std::uint8_t kNeutral[32] = {1};
    std::uint8_t a8_encoded[32];
    if (!encode_point(a8.p, curve.ctx.c, a8_encoded) || std::memcmp(a8_encoded, kNeutral, 32) == 0) return false;

    Mpi k;
    if (!challenge(signature.data(), public_key.data(), message, curve.order.m, k)) return false;
    Point sb(gcry_mpi_point_new(0)), ka(gcry_mpi_point_new(0)), check(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(sb.p, s.m, curve.base.p, curve.ctx.c);
    gcry_mpi_ec_mul(ka.p, k.m, a.p, curve.ctx.c);
    gcry_mpi_ec_sub(check.p, sb.p, ka.p, curve.ctx.c);
    std::uint8_t expected_r[32];
    return encode_point(check.p, curve.ctx.c, expected_r) && std::memcmp(expected_r, signature.data(), 32) == 0;
}

void wipe(void* data, std::size_t size) {
    if (data && size) SecureZeroMemory(data, size);
}

}  // namespace vantor::crypto
