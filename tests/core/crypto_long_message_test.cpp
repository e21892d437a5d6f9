// Ed25519 over messages of any length, the same on every backend: the
// signatures of the Windows backend must match the Linux one byte for byte,
// including messages past 64 KiB.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/base64.h"
#include "core/crypto.h"
#include "support/ed25519_check.h"

namespace vantor::crypto {
namespace {

Bytes seed() {
    Bytes s(kEd25519SeedSize);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return s;
}

Bytes message_of(std::size_t n) {
    Bytes m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>((i * 31) % 251);
    return m;
}

// S + L: the same signature with a non-reduced S, which verification must refuse.
Ed25519Signature with_s_plus_order(Ed25519Signature sig) {
    static const std::uint8_t kOrderLe[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned v = sig[32 + i] + kOrderLe[i] + carry;
        sig[32 + i] = static_cast<std::uint8_t>(v);
        carry = v >> 8;
    }
    return sig;
}

// Made once with libsodium (crypto_sign_seed_keypair, crypto_sign_detached) on
// Linux for the seed and messages above; the digest is SHA-256 of the 64-byte
// signature.
constexpr const char* kPublicKey = "755c4cb9256ca7cdc4acfdc6cfeeda849017e5b9f9514e99191bd67e0b0d4276";
struct Case {
    std::size_t length;
    const char* signature_sha256;
};
const Case kCases[] = {
    {0, "4f607faec222cd0780f4f319c26b09407586f7346a09f386da20353052b9ee33"},
    {1, "45dfd53aad489b18cc59a04a5b4c98ebdc012a11914221b1243208210e39a9f5"},
    {65535, "45cea6bf8c028cd469efa7a5cbc27bd8fec6f4991da31d7fe5a73541efe51b7c"},
    {65536, "efd96a0445a301e06ce2306f0d5d34c9e9dea915bbedfc7ff532992948a7d78f"},
    {100000, "cac229eca1628bc2bd24c65ad52d79e2f8701d904b0c62c30fc8aea9173ebe3f"},
    {1000000, "4b86f2ac50847f48a7d1999add5a25bcbcdfd16a6bbe8730bab17786c63e4446"},
};

TEST(CryptoLongMessage, SignaturesMatchAcrossBackendsAtEveryLength) {
    auto pair = ed25519_from_seed(seed());
    ASSERT_TRUE(pair) << pair.error();
    EXPECT_EQ(hex_lower(pair->public_key), kPublicKey);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.length);
        const Bytes msg = message_of(c.length);
        const auto sig = ed25519_sign(*pair, msg);
        EXPECT_EQ(hex_lower(sha256(sig)), c.signature_sha256);
        EXPECT_TRUE(testing_support::ed25519_verify(pair->public_key, msg, sig));

        EXPECT_FALSE(testing_support::ed25519_verify(pair->public_key, msg, with_s_plus_order(sig)));
        auto bad_r = sig;
        bad_r[0] ^= 0x01;
        EXPECT_FALSE(testing_support::ed25519_verify(pair->public_key, msg, bad_r));
        Bytes longer = msg;
        longer.push_back(0x00);
        EXPECT_FALSE(testing_support::ed25519_verify(pair->public_key, longer, sig));
        if (!msg.empty()) {
            Bytes last_changed = msg;
            last_changed.back() ^= 0x80;
            EXPECT_FALSE(testing_support::ed25519_verify(pair->public_key, last_changed, sig));
        }
    }
}

// Pseudo-random seeds and messages (up to 3 MiB) from one fixed generator,
// the same on every system; the signatures' digests were made with libsodium
// (crypto_sign_seed_keypair, crypto_sign_detached) from the same stream.
struct RandomCase {
    std::size_t length;
    const char* signature_sha256;
};
const RandomCase kRandomCases[] = {
    {81, "b70f51aad9b4e0d4e47b59777fae99618c804525249f59ba74e8aeec9da65565"},
    {78, "6e8965b32099dca415ea32cb1a982c9a62ef6aec87ff7eb96f2be6b0c8ea37f9"},
    {666393, "6ff80f838ff5bd9444304e07765b47c5d0962c1a59feb2fc0b825d01dc933a2c"},
    {956933, "d9fdeae75c52e1a79b8ad9cdb885a63ee54be128a69ac3a69cf93e6ec7819eb3"},
    {1985447, "07a53ab95a3dbffef75fd279c4d914a2bf906968607ab2babaca051f8eabaa23"},
    {2433800, "1348dc47c79bb44bdb4d0478e6fcbbb8fe783f1542de86977158ea210af36b58"},
    {1897207, "4e90eb6a401df82e139f7ddab2cd99e85a61d7198bc467708fce0c7ee32ed8e4"},
    {780349, "84dc156fd0660fc7b594f239a93898160f2d3f5cb27a268ceab056448fda65cc"},
};

TEST(CryptoLongMessage, RandomSeedsAndMessagesMatchLibsodium) {
    std::mt19937_64 rng(20261220);  // fully specified by the standard: the same stream everywhere
    for (std::size_t c = 0; c < std::size(kRandomCases); ++c) {
        Bytes key_seed(kEd25519SeedSize);
        for (auto& b : key_seed) b = static_cast<std::uint8_t>(rng() >> 56);
        const std::size_t length = c < 2 ? rng() % 200 : rng() % (3u << 20);
        ASSERT_EQ(length, kRandomCases[c].length) << "the generator's stream differs";
        Bytes msg(length);
        for (auto& b : msg) b = static_cast<std::uint8_t>(rng() >> 56);
        auto pair = ed25519_from_seed(key_seed);
        ASSERT_TRUE(pair) << pair.error();
        const auto sig = ed25519_sign(*pair, msg);
        EXPECT_EQ(hex_lower(sha256(sig)), kRandomCases[c].signature_sha256) << "case " << c;
        EXPECT_TRUE(testing_support::ed25519_verify(pair->public_key, msg, sig));
    }
}

TEST(CryptoLongMessage, VerifyRefusesKeysThatAreNotUsableCurvePoints) {
    auto pair = ed25519_from_seed(seed());
    ASSERT_TRUE(pair) << pair.error();
    const Bytes msg = message_of(70000);
    const auto sig = ed25519_sign(*pair, msg);
    // y = 2 has no x on the curve; y = p (all ones but the top bits) is not a
    // canonical encoding; a different valid key does not match.
    Ed25519PublicKey not_a_point{};
    not_a_point[0] = 2;
    Ed25519PublicKey non_canonical{};
    non_canonical.fill(0xff);
    non_canonical[0] = 0xed;
    non_canonical[31] = 0x7f;
    Ed25519PublicKey x_zero_but_odd{};  // y = 1 has only x = 0
    x_zero_but_odd[0] = 1;
    x_zero_but_odd[31] = 0x80;
    auto other = ed25519_from_seed(Bytes(kEd25519SeedSize, 0x55));
    ASSERT_TRUE(other);
    for (const auto& key : {not_a_point, non_canonical, x_zero_but_odd, other->public_key}) {
        SCOPED_TRACE(hex_lower(key));
        EXPECT_FALSE(testing_support::ed25519_verify(key, msg, sig));
    }

    // Under the neutral point as key, R = neutral and S = 0 would pass for any
    // message.
    Ed25519PublicKey neutral{};
    neutral[0] = 1;
    Ed25519Signature forged{};
    forged[0] = 1;
    EXPECT_FALSE(testing_support::ed25519_verify(neutral, msg, forged));
}

}  // namespace
}  // namespace vantor::crypto
