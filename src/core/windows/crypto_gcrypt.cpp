// Windows crypto backend: SHA-256 from BCrypt, Ed25519 from libgcrypt
// (Debian's mingw build).
#include "core/windows/gcrypt_ed25519.h"

#include <bcrypt.h>

#include "core/crypto.h"

namespace vantor::crypto {

using namespace gcrypt;

namespace {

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

void wipe(void* data, std::size_t size) {
    if (data && size) SecureZeroMemory(data, size);
}

}  // namespace vantor::crypto
