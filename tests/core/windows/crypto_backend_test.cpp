// The Windows crypto backend (BCrypt + libgcrypt) against fixed vectors:
// RFC 8032 for Ed25519, SHA-256 known answers, and values
// computed with libsodium, the Linux backend, so both backends agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.h"
#include "core/crypto.h"
#include "support/ed25519_check.h"

namespace vantor::crypto {
namespace {

// Reads two hex digits per byte, so "af82" becomes 0xaf, 0x82. An odd last digit is dropped, and a
// pair that does not start as a number makes std::stoul throw.
Bytes unhex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

// All fields but name are lower-case hex, matching what hex_lower returns: 64 digits for a seed or
// public key, 128 for a signature. An empty message string stands for a message of zero bytes.
struct Ed25519Vector {
    const char* name;
    const char* seed;
    const char* pub;
    const char* message;
    const char* signature;
};

TEST(CryptoBackend, Ed25519MatchesVectors) {
    std::vector<Bytes> seeds;
    const Ed25519Vector vectors[] = {
        {"RFC 8032 test 1 (empty message)", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"RFC 8032 test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"RFC 8032 test 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
        // A seed whose first byte is zero: nothing may strip it as a number would.
        {"leading zero seed (libsodium)", "00070e151c232a31383f464d545b626970777e858c939aa1a8afb6bdc4cbd2d9",
         "4d0ec3a0d03fefff93a9bcce2a24b406d46f44aeff1f7787daedb13caafa402c", "616263",
         "d2a77d1a83724444e0dcaee3742dcb9eca8cf55120ff57fd3dc57febecedacda7981b5ea6c20ca400cc311d2a360f8a91511c9fa751e2fa8e9fd68e1e9546e0e"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        auto seed = unhex(v.seed);
        auto pair = ed25519_from_seed(seed);
        ASSERT_TRUE(pair.has_value()) << pair.error();
        EXPECT_EQ(hex_lower(pair->public_key), v.pub);
        auto msg = unhex(v.message);
        auto sig = ed25519_sign(*pair, msg);
        // Ed25519 signing uses no randomness, so the whole signature can be compared with a fixed
        // value.
        EXPECT_EQ(hex_lower(sig), v.signature);
        EXPECT_TRUE(testing_support::ed25519_verify(pair->public_key, msg, sig));
        auto bad = sig;
        // Byte 10 lies in the first half of the signature, the encoded point R. One flipped bit
        // there must be enough for verification to fail.
        bad[10] ^= 0x01;
        EXPECT_FALSE(testing_support::ed25519_verify(pair->public_key, msg, bad));
        // Even a single zero byte at the end makes a different message; the empty message of the
        // first vector becomes one byte long here. This comes last because it changes msg.
        msg.push_back(0);
        EXPECT_FALSE(testing_support::ed25519_verify(pair->public_key, msg, sig));
    }
    // A seed one byte short of 32 must be refused, not padded.
    EXPECT_FALSE(ed25519_from_seed(Bytes(31, 1)).has_value());
}

TEST(CryptoBackend, Sha256) {
    EXPECT_EQ(hex_lower(sha256(as_bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Empty input is valid and has a digest of its own.
    EXPECT_EQ(hex_lower(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A million bytes fill exactly 15625 blocks of 64, so the padding needs a block to itself.
    Bytes million(1000000, 'a');
    EXPECT_EQ(hex_lower(sha256(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace vantor::crypto
