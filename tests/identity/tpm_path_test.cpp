// The device-key path of the store and of signing, against a stand-in device
// key: the identity made from its DER, the one fallback line carrying the
// backend's text, silent fallback while signing, and the key released before
// the call returns.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/crypto.h"
#include "identity/identity_service.h"
#include "identity/key_store.h"
#include "identity/message_signing.h"
#include "identity/public_key_format.h"
#include "identity/support/key_env.h"

namespace vantor::identity {
namespace {

// The coordinates run on from each other, x holding 1 to 32 and y 33 to 64, so the 64 point bytes
// in the DER count up from 1 and a swapped or shifted coordinate shows at once.
Bytes p256_der() {
    std::array<std::uint8_t, 32> x{}, y{};
    for (int i = 0; i < 32; ++i) x[i] = static_cast<std::uint8_t>(i + 1), y[i] = static_cast<std::uint8_t>(i + 33);
    return platform::p256_public_key_der(x, y);
}

// An empty string lets its step succeed. The steps are reached in order: with open_error set no
// key object exists, so the other two are never consulted.
struct Script {
    std::string open_error;    // empty: the key opens
    std::string export_error;  // empty: public_key_der answers the DER
    std::string sign_error;    // empty: signs
};

// Filled by the opener and the fake key, read by the test after the call. live counts key objects
// not yet destroyed, so 0 means the key was released, on the failing paths too.
struct Log {
    std::vector<std::string> names;      // names asked for
    std::vector<Bytes> digests;          // what was signed
    int live = 0;
};

class FakeDeviceKey : public platform::DeviceKey {
public:
    FakeDeviceKey(const Script& s, Log& log) : s_(s), log_(log) { ++log_.live; }
    ~FakeDeviceKey() override { --log_.live; }
    Result<Bytes> public_key_der() override {
        if (!s_.export_error.empty()) return fail(s_.export_error);
        return p256_der();
    }
    platform::DeviceKeyResult<platform::DeviceKeySignature> sign_digest(const platform::DeviceKeyDigest& digest) override {
        log_.digests.emplace_back(digest.begin(), digest.end());
        if (!s_.sign_error.empty()) return fail(s_.sign_error);
        platform::DeviceKeySignature sig{};
        // r‖s stand-in: the digest twice, so the test sees what was signed.
        for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = digest[i % digest.size()];
        return sig;
    }

private:
    const Script& s_;
    Log& log_;
};

DeviceKeyOpener opener(const Script& s, Log& log) {
    // The script is captured by copy because callers pass temporaries such as {.open_error =
    // "打不开"}; the log is captured by reference so that the test sees the entries.
    return [s, &log](std::string_view name) -> Result<platform::DeviceKeyPtr> {
        // Logged before the failure check, which lets the test see that the key was asked for even
        // when it could not be opened.
        log.names.emplace_back(name);
        if (!s.open_error.empty()) return fail(s.open_error);
        return std::make_unique<FakeDeviceKey>(s, log);
    };
}

TEST(TpmPath, IdentityFromTheDeviceKeyElseOneFallbackLine) {
    struct Case {
        const char* name;
        Script script;
        std::string fallback;  // empty: the device-key identity
    } cases[] = {
        {"key opens and exports", {}, ""},
        {"key cannot be opened or made", {.open_error = "设备密钥打不开"}, "设备密钥打不开"},
        {"public key cannot be read", {.export_error = "公钥 blob 太短"}, "公钥 blob 太短"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::KeyEnv env;
        Log log;
        IdentityCache cache;
        // The capture ends before the first assertion, since a failing ASSERT leaves the test and
        // would otherwise leave stderr captured.
        testing::internal::CaptureStderr();
        auto id = ensure_identity(cache, opener(c.script, log));
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(log.live, 0) << "the device key was kept open";
        EXPECT_EQ(log.names, std::vector<std::string>{"vantor-device-p256"});
        if (c.fallback.empty()) {
            EXPECT_EQ(err, "");
            EXPECT_EQ(id->backend, "tpm");
            EXPECT_EQ(id->key_name, "vantor-device-p256");
            const auto& pem = id->pubkey_pem;
            // l1, l2 and l3 are the starts of the second, third and fourth PEM lines. The 91-byte
            // DER gives 4 * 31 = 124 base64 characters, which wrap as 64 + 60; the extra -1 in the
            // checks leaves out the newline.
            const std::size_t l1 = pem.find('\n') + 1, l2 = pem.find('\n', l1) + 1, l3 = pem.find('\n', l2) + 1;
            EXPECT_EQ(l2 - l1 - 1, 64u);
            EXPECT_EQ(l3 - l2 - 1, 60u);
            EXPECT_EQ(base64_decode(pem.substr(l1, 64) + pem.substr(l2, 60)), p256_der());
            const auto digest = crypto::sha256(p256_der());
            // The fingerprint is the first 16 bytes of the SHA-256 of the DER, not of the PEM
            // text, written as 32 lowercase hex digits.
            EXPECT_EQ(id->fp, hex_lower(std::span(digest).first(16)));
            EXPECT_FALSE(env.key_exists()) << "no software key is made while the device key works";
        } else {
            EXPECT_EQ(err, "[vantor] TPM 不可用，回退软件密钥：" + c.fallback + "\n");
            EXPECT_EQ(id->backend, "software");
            EXPECT_TRUE(env.key_exists());
        }
    }
}

TEST(TpmPath, P256DerHasTheFixedHeaderAndThePoint) {
    const Bytes der = p256_der();
    // 27 header bytes plus 32 for each coordinate make 91.
    ASSERT_EQ(der.size(), 91u);
    EXPECT_EQ(hex_lower(std::span(der).first(27)), "3059301306072a8648ce3d020106082a8648ce3d03010703420004");
    for (int i = 0; i < 64; ++i) EXPECT_EQ(der[27 + i], i + 1);
}

TEST(TpmPath, SignsDigestWithTheDeviceKeyElseSilentlyFallsBack) {
    testing_support::KeyEnv env;
    const std::string message = "POST|/api/session|abc|1|n|d";
    const auto digest = crypto::sha256(as_bytes(message));
    {
        Script s;
        Log log;
        testing::internal::CaptureStderr();
        auto sig = sign_message_text(message, opener(s, log));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(sig) << sig.error();
        // 64 signature bytes are 512 bits, which take 86 base64url characters without padding.
        EXPECT_EQ(sig->size(), 86u);
        Bytes expected(digest.begin(), digest.end());
        expected.insert(expected.end(), digest.begin(), digest.end());
        EXPECT_EQ(base64url_decode(*sig), expected);
        // The key receives the SHA-256 of the message, not the message itself, and is asked to
        // sign exactly once.
        EXPECT_EQ(log.digests, std::vector<Bytes>{Bytes(digest.begin(), digest.end())});
        EXPECT_EQ(log.live, 0);
    }
    // Every device-key failure while signing is silent and goes to the
    // software key, which does not exist yet.
    const Script failing[] = {{.open_error = "打不开"}, {.sign_error = "签不了"}};
    for (auto& s : failing) {
        Log log;
        testing::internal::CaptureStderr();
        auto sig = sign_message_text(message, opener(s, log));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(sig);
        // The error is that of the software key, not the scripted "打不开" or "签不了": the device
        // failure is dropped once the fallback is taken.
        EXPECT_EQ(sig.error(), "读不到软件密钥: " + testing_support::file_not_found_text());
        EXPECT_EQ(log.live, 0);
        // Signing only reads the software key. Creating one here would sign with a key that no
        // identity has reported.
        EXPECT_FALSE(env.key_exists());
    }
}

// Once an identity is reported, the signature comes from its backend or not
// at all, and a device key whose public key changed since does not sign.
TEST(TpmPath, SignsOnlyWithTheReportedIdentitysKey) {
    testing_support::KeyEnv env;
    const std::string message = "GET|/api/me|e3b0|1|n|d";
    Script works;
    IdentityInfo device{pem_from_der(p256_der()), "", "tpm", "vantor-device-p256"};
    Log quiet;
    testing::internal::CaptureStderr();
    auto software = load_or_create_identity(opener({.open_error = "打不开"}, quiet));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(software) << software.error();
    IdentityInfo other_device = device;
    other_device.pubkey_pem = pem_from_der(ed25519_der({}));

    struct Case {
        const char* name;
        IdentityInfo reported;
        Script script;
        std::string error;       // empty: signs
        bool by_device = false;  // the signature is the device key's
    } cases[] = {
        {"reported software, device key now works: software signs", *software, works, "", false},
        {"reported device key: it signs", device, works, "", true},
        {"reported device key, now another one", other_device, works, "设备密钥与已报告的身份不一致"},
        {"reported device key, now failing", device, {.sign_error = "签不了"}, "TPM 签名失败：签不了"},
        {"reported device key, now absent", device, {.open_error = "打不开"}, "TPM 签名失败：打不开"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        testing::internal::CaptureStderr();
        auto sig = sign_message_text(message, c.reported, opener(c.script, log));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(log.live, 0);
        if (!c.error.empty()) {
            ASSERT_FALSE(sig) << *sig;
            EXPECT_EQ(sig.error(), c.error);
            continue;
        }
        ASSERT_TRUE(sig) << sig.error();
        EXPECT_EQ(log.digests.size(), c.by_device ? 1u : 0u);
        if (!c.by_device) {
            EXPECT_TRUE(log.names.empty()) << "the device key was asked";
        }
    }
}

}  // namespace
}  // namespace vantor::identity
