// libgcrypt has no Ed25519 check for messages of every length either, so
// verification uses the same curve pieces the backend signs with.
#include "core/windows/gcrypt_ed25519.h"

namespace vantor::crypto {

namespace {

using namespace gcrypt;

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

}  // namespace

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

}  // namespace vantor::crypto
