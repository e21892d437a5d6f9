#pragma once
// The Ed25519 pieces built on libgcrypt's hash, big-number and curve
// primitives, shared by the backend (key pairs, signing) and the tests'
// verifier. Internal to the Windows build.
#include <windows.h>
#include <gcrypt.h>

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <span>
#include <stdexcept>

#include "core/crypto.h"

namespace vantor::crypto::gcrypt {

inline void ensure_init() {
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
inline bool mpi_to_be(gcry_mpi_t m, std::uint8_t* out, std::size_t n) {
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
inline constexpr const char* kGroupOrderHex = "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED";
inline constexpr const char* kFieldPrimeHex = "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED";
inline constexpr const char* kCurveDHex = "52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3";

inline gcry_mpi_t mpi_from_hex(const char* hex) {
    gcry_mpi_t m = nullptr;
    if (gcry_mpi_scan(&m, GCRYMPI_FMT_HEX, hex, 0, nullptr) != 0) return nullptr;
    return m;
}

// SHA-512 over the pieces in turn, each fed as it is (no copy of the message).
// `secret` keeps the hash state in libgcrypt's secure allocation; it is wiped
// on close either way.
inline bool sha512(std::initializer_list<std::span<const std::uint8_t>> parts, std::uint8_t* out, bool secret) {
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
inline bool mpi_from_le(const std::uint8_t* in, std::size_t n, Mpi& out, bool secret) {
    SecretBytes be(n);
    for (std::size_t i = 0; i < n; ++i) be.data()[i] = in[n - 1 - i];
    if (gcry_mpi_scan(&out.m, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr) != 0) return false;
    if (secret) gcry_mpi_set_flag(out.m, GCRYMPI_FLAG_SECURE);
    return true;
}

inline bool mpi_to_le(gcry_mpi_t m, std::uint8_t* out, std::size_t n) {
    SecretBytes be(n);
    if (!mpi_to_be(m, be.data(), n)) return false;
    for (std::size_t i = 0; i < n; ++i) out[i] = be.data()[n - 1 - i];
    return true;
}

// RFC 8032 5.1.2: y little-endian, the low bit of x in the top bit.
inline bool encode_point(gcry_mpi_point_t p, gcry_ctx_t ctx, std::uint8_t* out) {
    Mpi x(gcry_mpi_new(0)), y(gcry_mpi_new(0));
    if (gcry_mpi_ec_get_affine(x.m, y.m, p, ctx) != 0) return false;
    if (!mpi_to_le(y.m, out, 32)) return false;
    if (gcry_mpi_test_bit(x.m, 0)) out[31] |= 0x80;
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

inline bool expand_seed(const std::uint8_t* seed, ExpandedKey& out) {
    SecretBytes h(64);
    if (!sha512({std::span<const std::uint8_t>(seed, 32)}, h.data(), true)) return false;
    h.data()[0] &= 248;
    h.data()[31] &= 127;
    h.data()[31] |= 64;
    std::memcpy(out.prefix.data(), h.data() + 32, 32);
    return mpi_from_le(h.data(), 32, out.scalar, true);
}

// The compressed point [s]B.
inline bool derive_public(std::span<const std::uint8_t> seed, Ed25519PublicKey& out) {
    ExpandedKey key;
    Curve curve;
    if (seed.size() != 32 || !expand_seed(seed.data(), key) || !curve.open()) return false;
    Point a(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(a.p, key.scalar.m, curve.base.p, curve.ctx.c);
    return encode_point(a.p, curve.ctx.c, out.data());
}

// k = SHA-512(R || A || M) mod L.
inline bool challenge(const std::uint8_t* r, const std::uint8_t* a, std::span<const std::uint8_t> message,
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

}  // namespace vantor::crypto::gcrypt
