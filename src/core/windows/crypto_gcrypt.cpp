// Windows crypto backend: SHA-256 and random from BCrypt, Ed25519 and the
// ChaCha20-Poly1305 AEAD from libgcrypt (Debian's mingw build).
#include <windows.h>
#include <bcrypt.h>
#include <gcrypt.h>

#include <cstring>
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

// Owns one S-expression.
struct Sexp {
    gcry_sexp_t s = nullptr;
    Sexp() = default;
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    ~Sexp() {
        if (s) gcry_sexp_release(s);
    }
};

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

struct Cipher {
    gcry_cipher_hd_t h = nullptr;
    Cipher() = default;
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;
    ~Cipher() {
        if (h) gcry_cipher_close(h);
    }
};

// Writes an unsigned MPI as `n` big-endian bytes; false when it does not fit.
bool mpi_to_be(gcry_mpi_t m, std::uint8_t* out, std::size_t n) {
    std::size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &written, m) != 0 || written > n) return false;
    std::memset(out, 0, n);
    return gcry_mpi_print(GCRYMPI_FMT_USG, out + (n - written), written, &written, m) == 0;
}

// The compressed Ed25519 point of RFC 8032 5.1.5: the scalar is the clamped
// lower half of SHA-512(seed), times the base point.
bool derive_public(std::span<const std::uint8_t> seed, Ed25519PublicKey& out) {
    SecretBytes h(64);
    gcry_md_hash_buffer(GCRY_MD_SHA512, h.data(), seed.data(), seed.size());
    h.data()[0] &= 248;
    h.data()[31] &= 127;
    h.data()[31] |= 64;
    // The scalar is little-endian; libgcrypt reads big-endian.
    SecretBytes be(32);
    for (int i = 0; i < 32; ++i) be.data()[i] = h.data()[31 - i];
    Mpi scalar;
    if (gcry_mpi_scan(&scalar.m, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr) != 0) return false;
    Ctx ctx;
    if (gcry_mpi_ec_new(&ctx.c, nullptr, "Ed25519") != 0) return false;
    Point g(gcry_mpi_ec_get_point("g", ctx.c, 1));
    if (!g.p) return false;
    Point q(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(q.p, scalar.m, g.p, ctx.c);
    Mpi x(gcry_mpi_new(0)), y(gcry_mpi_new(0));
    if (gcry_mpi_ec_get_affine(x.m, y.m, q.p, ctx.c) != 0) return false;
    std::uint8_t ybe[32];
    if (!mpi_to_be(y.m, ybe, sizeof ybe)) return false;
    for (int i = 0; i < 32; ++i) out[i] = ybe[31 - i];
    if (gcry_mpi_test_bit(x.m, 0)) out[31] |= 0x80;
    return true;
}

// The data item of one token of an S-expression, copied into `out` (exact size).
bool token_bytes(gcry_sexp_t sexp, const char* name, std::uint8_t* out, std::size_t n) {
    Sexp tok;
    tok.s = gcry_sexp_find_token(sexp, name, 0);
    if (!tok.s) return false;
    std::size_t len = 0;
    const char* data = gcry_sexp_nth_data(tok.s, 1, &len);
    if (!data || len != n) return false;
    std::memcpy(out, data, n);
    return true;
}

// HChaCha20: the key of XChaCha20 from the key and the first 16 nonce bytes.
void hchacha20(const std::uint8_t* key, const std::uint8_t* nonce16, std::uint8_t* out) {
    auto load = [](const std::uint8_t* p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    };
    auto rotl = [](std::uint32_t v, int c) { return (v << c) | (v >> (32 - c)); };
    std::uint32_t x[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int i = 0; i < 8; ++i) x[4 + i] = load(key + 4 * i);
    for (int i = 0; i < 4; ++i) x[12 + i] = load(nonce16 + 4 * i);
    auto qr = [&](int a, int b, int c, int d) {
        x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 16);
        x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 12);
        x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 8);
        x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 7);
    };
    for (int r = 0; r < 10; ++r) {
        qr(0, 4, 8, 12); qr(1, 5, 9, 13); qr(2, 6, 10, 14); qr(3, 7, 11, 15);
        qr(0, 5, 10, 15); qr(1, 6, 11, 12); qr(2, 7, 8, 13); qr(3, 4, 9, 14);
    }
    const int words[8] = {0, 1, 2, 3, 12, 13, 14, 15};
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(x[words[i]] >> (8 * b));
    SecureZeroMemory(x, sizeof x);
}

// ChaCha20-Poly1305 (RFC 8439) under the HChaCha20 subkey, nonce 0000 || n[16..24].
bool xchacha_cipher(Cipher& c, std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                    std::span<const std::uint8_t> ad) {
    SecretBytes subkey(32);
    hchacha20(key.data(), nonce.data(), subkey.data());
    std::uint8_t iv[12] = {};
    std::memcpy(iv + 4, nonce.data() + 16, 8);
    if (gcry_cipher_open(&c.h, GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305, 0) != 0) return false;
    if (gcry_cipher_setkey(c.h, subkey.data(), subkey.size()) != 0) return false;
    if (gcry_cipher_setiv(c.h, iv, sizeof iv) != 0) return false;
    return gcry_cipher_authenticate(c.h, ad.data(), ad.size()) == 0;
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
    // The expanded key keeps seed || public key, as libgcrypt signs from both.
    pair.secret = SecretBytes(64);
    std::memcpy(pair.secret.data(), seed.data(), 32);
    std::memcpy(pair.secret.data() + 32, pair.public_key.data(), 32);
    return pair;
}

Ed25519Signature ed25519_sign(const Ed25519KeyPair& key, std::span<const std::uint8_t> message) {
    ensure_init();
    if (key.secret.size() != 64) throw std::invalid_argument("ed25519_sign: not a key pair of this backend");
    Sexp skey, data, sig;
    if (gcry_sexp_build(&skey.s, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))", 32,
                        key.secret.data() + 32, 32, key.secret.data()) != 0 ||
        gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0 ||
        gcry_pk_sign(&sig.s, data.s, skey.s) != 0)
        throw std::runtime_error("Ed25519 签名失败");
    Ed25519Signature out{};
    if (!token_bytes(sig.s, "r", out.data(), 32) || !token_bytes(sig.s, "s", out.data() + 32, 32))
        throw std::runtime_error("Ed25519 签名格式异常");
    return out;
}

bool ed25519_verify(const Ed25519PublicKey& public_key, std::span<const std::uint8_t> message,
                    const Ed25519Signature& signature) {
    ensure_init();
    Sexp pkey, data, sig;
    if (gcry_sexp_build(&pkey.s, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32,
                        public_key.data()) != 0 ||
        gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0 ||
        gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0)
        return false;
    return gcry_pk_verify(sig.s, data.s, pkey.s) == 0;
}

void random_bytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
        if (BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) break;
        done += n;
    }
    if (done < out.size()) {
        ensure_init();
        gcry_randomize(out.data() + done, out.size() - done, GCRY_STRONG_RANDOM);
    }
}

std::vector<std::uint8_t> aead_seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                    std::span<const std::uint8_t> plaintext,
                                    std::span<const std::uint8_t> associated_data) {
    if (key.size() != kAeadKeySize || nonce.size() != kAeadNonceSize)
        throw std::invalid_argument("aead_seal: key or nonce size");
    ensure_init();
    std::vector<std::uint8_t> out(plaintext.begin(), plaintext.end());
    out.resize(plaintext.size() + kAeadTagSize);
    Cipher c;
    if (!xchacha_cipher(c, key, nonce, associated_data) ||
        gcry_cipher_final(c.h) != 0 ||
        gcry_cipher_encrypt(c.h, out.data(), plaintext.size(), nullptr, 0) != 0 ||
        gcry_cipher_gettag(c.h, out.data() + plaintext.size(), kAeadTagSize) != 0)
        throw std::runtime_error("aead_seal failed");
    return out;
}

std::optional<SecretBytes> aead_open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                     std::span<const std::uint8_t> sealed,
                                     std::span<const std::uint8_t> associated_data) {
    if (key.size() != kAeadKeySize || nonce.size() != kAeadNonceSize || sealed.size() < kAeadTagSize)
        return std::nullopt;
    ensure_init();
    const std::size_t n = sealed.size() - kAeadTagSize;
    SecretBytes out(sealed.subspan(0, n));
    Cipher c;
    if (!xchacha_cipher(c, key, nonce, associated_data) || gcry_cipher_final(c.h) != 0 ||
        gcry_cipher_decrypt(c.h, out.data(), n, nullptr, 0) != 0 ||
        gcry_cipher_checktag(c.h, sealed.data() + n, kAeadTagSize) != 0)
        return std::nullopt;
    return out;
}

void wipe(void* data, std::size_t size) {
    if (data && size) SecureZeroMemory(data, size);
}

}  // namespace vantor::crypto
