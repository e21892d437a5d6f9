// The device key on CNG key storage, run by the store and by signing against
// a stand-in provider that answers like NCrypt: open-or-create, the UI policy,
// the public blob checks, the fallback line, and handle release order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/crypto.h"
#include "identity/identity_service.h"
#include "identity/key_store.h"
#include "identity/message_signing.h"
#include "identity/support/key_env.h"
#include "platform/windows/ncrypt_device_key.h"

namespace vantor::identity {
namespace {

using platform::win::KeyStatus;
using platform::win::ProviderPtr;

// Builds an 8-byte header, magic then coordinate size, both little-endian, followed by the
// coordinates. The default is 8 + 64 = 72 bytes, and 0x31534345 is stored as 45 43 53 31. The
// coordinate bytes count up from 1, so a shifted or swapped half would show in a comparison.
// Passing a cb that disagrees with coord_bytes gives a malformed blob.
Bytes p256_blob(std::uint32_t magic = 0x31534345, std::uint32_t cb = 32, std::size_t coord_bytes = 64) {
    Bytes b;
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(magic >> (8 * i)));
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(cb >> (8 * i)));
    for (std::size_t i = 0; i < coord_bytes; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
    return b;
}

// The defaults describe a provider that works but holds no key yet. This is state as well as a
// plan: the fakes hold it by reference, set key_exists when a key is made and clear the race flags
// once used. A second run on the same Script therefore sees what the first one left.
struct Script {
    bool key_exists = false;
    KeyStatus open_key = 0;           // used when not 0 and the key exists check is bypassed
    KeyStatus create = 0;
    bool create_loses_race = false;   // first create answers NTE_EXISTS, the key then exists
    bool finalize_loses_race = false; // first finalize answers NTE_EXISTS, the key then exists
    KeyStatus ui_policy = 0;
    KeyStatus finalize = 0;
    KeyStatus export_size = 0;
    KeyStatus export_data = 0;
    Bytes blob = p256_blob();
    KeyStatus sign_size = 0;
    KeyStatus sign_data = 0;
    std::uint32_t sig_size = 64;
};

// One log is shared by the provider and its keys, so events gives their calls in a single order.
// live goes up in each fake's constructor and down in its destructor, and 0 means that all handles
// were released.
struct Log {
    std::vector<std::string> events;
    int live = 0;
};

// Holds references only, so the Script and the Log must outlive every key; the tests declare both
// before the call that opens one.
class FakeKey : public platform::win::StoredKey {
public:
    FakeKey(Script& s, Log& log) : s_(s), log_(log) { ++log_.live; }
    ~FakeKey() override {
        --log_.live;
        log_.events.push_back("free key");
    }
    KeyStatus set_ui_policy(std::uint32_t version, std::uint32_t flags) override {
        log_.events.push_back("ui policy " + std::to_string(version) + "/" + std::to_string(flags));
        return s_.ui_policy;
    }
    KeyStatus finalize() override {
        log_.events.push_back("finalize");
        // The flag is cleared as it fires, and the key then exists, so a caller that goes back to
        // opening finds the winner's key instead of losing again.
        if (s_.finalize_loses_race) {
            s_.finalize_loses_race = false;
            s_.key_exists = true;
            return platform::win::kNteExists;
        }
        return s_.finalize;
    }
    // Follows NCrypt's two-step use: an empty buffer asks for the size, a second call fetches the
    // bytes. The two steps have separate statuses, so a test can fail either one alone.
    KeyStatus export_public(std::string_view type, std::span<std::uint8_t> out, std::uint32_t& written) override {
        log_.events.push_back("export " + std::string(type) + (out.empty() ? " size" : " data"));
        if (out.empty()) {
            written = static_cast<std::uint32_t>(s_.blob.size());
            return s_.export_size;
        }
        // The copy stops at the smaller of buffer and blob, so a short buffer is not overrun,
        // while written still reports the blob's full size.
        std::copy(s_.blob.begin(), s_.blob.begin() + std::min(out.size(), s_.blob.size()), out.begin());
        written = static_cast<std::uint32_t>(s_.blob.size());
        return s_.export_data;
    }
    KeyStatus sign_hash(std::span<const std::uint8_t> digest, std::span<std::uint8_t> out,
                        std::uint32_t& written) override {
        log_.events.push_back(out.empty() ? "sign size" : "sign data");
        // The scripted size is reported in both steps, whatever the buffer holds, which lets a
        // test offer a signature of the wrong length with a status of success.
        written = s_.sig_size;
        if (!out.empty()) {
            // r‖s stand-in: the digest twice, so the test sees what was signed.
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = digest[i % digest.size()];
            return s_.sign_data;
        }
        return s_.sign_size;
    }

private:
    Script& s_;
    Log& log_;
};

class FakeProvider : public platform::win::KeyStorageProvider {
public:
    FakeProvider(Script& s, Log& log) : s_(s), log_(log) { ++log_.live; }
    ~FakeProvider() override {
        --log_.live;
        log_.events.push_back("free provider");
    }
    KeyStatus open_key(std::string_view name, std::unique_ptr<platform::win::StoredKey>& out) override {
        log_.events.push_back("open " + std::string(name));
        // A scripted status wins over key_exists, so an open can fail for a reason other than a
        // missing key. Without one, a missing key answers kNteBadKeyset, the status after which
        // the opener goes on to create it.
        if (s_.open_key) return s_.open_key;
        if (!s_.key_exists) return platform::win::kNteBadKeyset;
        out = std::make_unique<FakeKey>(s_, log_);
        return 0;
    }
    KeyStatus create_persisted_key(std::string_view alg, std::string_view name, std::uint32_t spec,
                                   std::uint32_t flags, std::unique_ptr<platform::win::StoredKey>& out) override {
        log_.events.push_back("create " + std::string(alg) + " " + std::string(name) + " " + std::to_string(spec) +
                              " " + hex_upper_u32(flags));
        // Plays another process that made the key between our open and our create: out stays
        // empty, and the next open succeeds.
        if (s_.create_loses_race) {
            s_.create_loses_race = false;
            s_.key_exists = true;
            return platform::win::kNteExists;
        }
        if (s_.create) return s_.create;
        out = std::make_unique<FakeKey>(s_, log_);
        // The key counts as existing from here on, before finalize is called, so a later open on
        // the same Script finds it.
        s_.key_exists = true;
        return 0;
    }

private:
    Script& s_;
    Log& log_;
};

// Gives the opener that the identity code takes, with the fake provider behind it. The Script and
// Log are captured by reference and must outlive it. Each call opens a new provider. With
// null_handle and a status of 0 it reports success but leaves out empty, a case the caller has to
// catch by looking at the pointer.
DeviceKeyOpener opener(Script& s, Log& log, KeyStatus status = 0, bool null_handle = false) {
    platform::win::ProviderOpener provider = [&s, &log, status, null_handle](ProviderPtr& out) -> KeyStatus {
        log.events.push_back("open provider");
        if (status || null_handle) return status;
        out = std::make_unique<FakeProvider>(s, log);
        return 0;
    };
    return [provider](std::string_view name) { return platform::win::open_or_create_ncrypt_device_key(provider, name); };
}

// What signing uses: the persisted key as it is, never created.
DeviceKeyOpener open_only(Script& s, Log& log) {
    platform::win::ProviderOpener provider = [&s, &log](ProviderPtr& out) -> KeyStatus {
        log.events.push_back("open provider");
        out = std::make_unique<FakeProvider>(s, log);
        return 0;
    };
    return [provider](std::string_view name) { return platform::win::open_ncrypt_device_key(provider, name); };
}

// The Script is held by value, so what one row's run changes in it cannot reach another row.
struct TpmCase {
    const char* name;
    Script script;
    KeyStatus provider_status = 0;
    bool provider_null = false;
    // Empty: the TPM identity is made. Otherwise the text after the fallback prefix.
    std::string fallback;
    std::string extra_stderr = "";
};

TEST(NcryptDeviceKey, LoadOrCreateTable) {
    const std::string ui_fail = "[vantor] NCRYPT_UI_POLICY 设置失败 0x80090029\n";
    // In the failing rows the text names the step that failed. A size of zero with a status of 0
    // is still a failure, hence the 0x00000000 there. The blob rows each break one check: 7 bytes
    // cannot hold the 8-byte header; 8 + 63 = 71 is one short of the 72 that 32-byte coordinates
    // need; and 33-byte coordinates fit their own length, 8 + 66 = 74, but are refused because
    // P-256 uses 32.
    TpmCase cases[] = {
        {"existing key is opened, never created again", {.key_exists = true}},
        {"missing key is created with its policy", {}},
        {"creation race lost: the winner's key is opened", {.create_loses_race = true}},
        {"race lost at finalize: the winner's key is opened", {.finalize_loses_race = true}},
        {"UI policy refused: written and ignored", {.ui_policy = 0x80090029}, 0, false, "", ui_fail},
        {"provider missing", {}, 0x80090029, false,
         "NCryptOpenStorageProvider 失败 0x80090029（0x80090029）—— 该机器无可用 TPM 或平台加密提供程序不可用"},
        {"provider null with status 0", {}, 0, true,
         "NCryptOpenStorageProvider 失败 0x00000000（0x00000000）—— 该机器无可用 TPM 或平台加密提供程序不可用"},
        {"open fails otherwise", {.open_key = 0x80090030}, 0, false, "NCryptOpenKey 失败 0x80090030"},
        {"create fails", {.create = 0x80090030}, 0, false, "NCryptCreatePersistedKey 失败 0x80090030"},
        {"finalize fails", {.finalize = 0x8009000D}, 0, false,
         "NCryptFinalizeKey 失败 0x8009000D（可能需要管理员权限或系统未配置 PIN）"},
        {"export size query fails", {.key_exists = true, .export_size = 0x80090029}, 0, false,
         "NCryptExportKey(测长) 失败 0x80090029"},
        {"export size zero", {.key_exists = true, .blob = {}}, 0, false, "NCryptExportKey(测长) 失败 0x00000000"},
        {"export fails", {.key_exists = true, .export_data = 0x80090029}, 0, false, "NCryptExportKey 失败 0x80090029"},
        {"blob of 7 bytes", {.key_exists = true, .blob = Bytes(7, 1)}, 0, false, "公钥 blob 太短"},
        {"wrong magic", {.key_exists = true, .blob = p256_blob(0x32534345)}, 0, false,
         "公钥 magic 不匹配: 0x32534345"},
        {"cbKey zero", {.key_exists = true, .blob = p256_blob(0x31534345, 0)}, 0, false, "公钥 blob 长度不足"},
        {"blob shorter than its coordinates", {.key_exists = true, .blob = p256_blob(0x31534345, 32, 63)}, 0, false,
         "公钥 blob 长度不足"},
        {"coordinates not of P-256 size", {.key_exists = true, .blob = p256_blob(0x31534345, 33, 66)}, 0, false,
         "公钥 blob 长度不足"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Environment, log and cache are made anew for each row, so no key file or cached identity
        // carries over from the row before.
        testing_support::KeyEnv env;
        Log log;
        IdentityCache cache;
        testing::internal::CaptureStderr();
        auto id = ensure_identity(cache, opener(c.script, log, c.provider_status, c.provider_null));
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(id) << id.error();
        // The identity is still in use here, so a count of 0 also shows that it holds no key or
        // provider open.
        EXPECT_EQ(log.live, 0) << "a handle was left open";
        if (c.fallback.empty()) {
            EXPECT_EQ(err, c.extra_stderr);
            EXPECT_EQ(id->backend, "tpm");
            EXPECT_EQ(id->key_name, "vantor-device-p256");
            const auto& pem = id->pubkey_pem;
            // l1, l2 and l3 are the starts of the lines after the PEM header, after the first line
            // of base64 and after the second. Each length below leaves out the newline.
            const std::size_t l1 = pem.find('\n') + 1, l2 = pem.find('\n', l1) + 1, l3 = pem.find('\n', l2) + 1;
            // The key is 91 bytes, which base64 turns into 31 groups of 4, or 124 characters: one
            // full line of 64 and one of 60.
            EXPECT_EQ(l2 - l1 - 1, 64u);
            EXPECT_EQ(l3 - l2 - 1, 60u);
            auto der = base64_decode(pem.substr(l1, 64) + pem.substr(l2, 60));
            ASSERT_TRUE(der);
            EXPECT_EQ(der->size(), 91u);
            // The fixed start of a P-256 public key in DER, ending in 04, the mark of an
            // uncompressed point. These 27 bytes and the 64 of the coordinates make 91.
            EXPECT_EQ(hex_lower(std::span(*der).first(27)),
                      "3059301306072a8648ce3d020106082a8648ce3d03010703420004");
            // Past its 8-byte header the blob must appear unchanged, X then Y, right after the DER
            // prefix.
            EXPECT_EQ(std::vector<std::uint8_t>(der->begin() + 27, der->end()),
                      std::vector<std::uint8_t>(c.script.blob.begin() + 8, c.script.blob.end()));
            // The fingerprint covers the whole DER encoding, not just the coordinates, and keeps
            // the first 16 bytes of the hash as 32 hex digits.
            const auto digest = crypto::sha256(*der);
            EXPECT_EQ(id->fp, hex_lower(std::span(digest).first(16)));
            // Key released before its provider.
            ASSERT_GE(log.events.size(), 2u);
            EXPECT_EQ(log.events[log.events.size() - 2], "free key");
            EXPECT_EQ(log.events.back(), "free provider");
        } else {
            // The whole output is compared, so the fallback has to be announced exactly once and
            // with nothing else beside it.
            EXPECT_EQ(err, c.extra_stderr + "[vantor] TPM 不可用，回退软件密钥：" + c.fallback + "\n");
            EXPECT_EQ(id->backend, "software");
            EXPECT_TRUE(env.key_exists());
        }
    }
}

TEST(NcryptDeviceKey, CreationSequenceAndNoRecreation) {
    testing_support::KeyEnv env;
    Script s;
    Log log;
    testing::internal::CaptureStderr();
    // Both runs share one Script, so the key made by the first is there for the second. No cache
    // is passed in, and the second run does go to the provider again, as the log shows.
    auto first = load_or_create_identity(opener(s, log));
    auto second = load_or_create_identity(opener(s, log));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // The create line ends with the key spec, 0, and the flags in hex; the policy line is
    // version/flags. The policy has to come before finalize, because a CNG key takes such settings
    // only until it is finalized. Keys and providers are freed at the end of each run, so nothing
    // stays open between the two.
    const std::vector<std::string> expected = {
        "open provider", "open vantor-device-p256", "create ECDSA_P256 vantor-device-p256 0 80000000",
        "ui policy 1/2", "finalize", "export ECCPUBLICBLOB size", "export ECCPUBLICBLOB data", "free key",
        "free provider",
        // The second run finds the key and opens it.
        "open provider", "open vantor-device-p256", "export ECCPUBLICBLOB size", "export ECCPUBLICBLOB data",
        "free key", "free provider"};
    EXPECT_EQ(log.events, expected);
    EXPECT_FALSE(env.key_exists()) << "no software key is made while the platform key works";
}

TEST(NcryptDeviceKey, SignsDigestWithPlatformKeyElseSilentlyFallsBack) {
    testing_support::KeyEnv env;
    const std::string message = "POST|/api/session|abc|1|n|d";
    {
        Script s{.key_exists = true};
        Log log;
        testing::internal::CaptureStderr();
        auto sig = sign_message_text(message, opener(s, log));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(sig) << sig.error();
        // 64 bytes in base64url without padding: 21 groups of three give 84 characters, and the
        // one byte left over gives 2 more.
        EXPECT_EQ(sig->size(), 86u);
        const auto digest = crypto::sha256(as_bytes(message));
        // The fake fills the 64-byte signature with the 32-byte digest it was given, twice over. A
        // match proves that the SHA-256 of the message was handed to the key, and that the
        // signature came back without being re-encoded.
        Bytes expected(digest.begin(), digest.end());
        expected.insert(expected.end(), digest.begin(), digest.end());
        EXPECT_EQ(base64url_decode(*sig), expected);
        EXPECT_EQ(log.live, 0);
        EXPECT_EQ(log.events.back(), "free provider");
    }
    // Signing only opens the key: the existing one signs, and where there is
    // none, none is made and the software key (not there yet) is tried.
    for (bool exists : {true, false}) {
        Script s{.key_exists = exists};
        Log log;
        testing::internal::CaptureStderr();
        auto sig = sign_message_text(message, open_only(s, log));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // With no platform key the call must fail as a whole, and the error is the one from
        // reading the software key, not the provider's status.
        EXPECT_EQ(bool(sig), exists);
        if (!exists) {
            EXPECT_EQ(sig.error(), "读不到软件密钥: " + testing_support::file_not_found_text());
        }
        EXPECT_FALSE(s.key_exists && !exists) << "a key was made";
        // Looks at the calls themselves, so even an attempt to create a key that failed would be
        // caught.
        for (const auto& e : log.events) EXPECT_FALSE(e.starts_with("create")) << e;
        EXPECT_EQ(log.live, 0);
    }
    // Every platform failure while signing is silent and goes to the software
    // key, which does not exist yet.
    Script failing[] = {{.create = 0x80090030},
                        {.finalize = 0x8009000D},
                        {.key_exists = true, .sign_size = 1},
                        {.key_exists = true, .sign_data = 1},
                        {.key_exists = true, .sig_size = 63},
                        {.key_exists = true, .sig_size = 72}};
    for (auto& s : failing) {
        Log log;
        testing::internal::CaptureStderr();
        auto sig = sign_message_text(message, opener(s, log));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(sig);
        EXPECT_EQ(sig.error(), "读不到软件密钥: " + testing_support::file_not_found_text());
        EXPECT_EQ(log.live, 0);
        // Unlike ensure_identity in the table above, which leaves a software key on disk when it
        // falls back, signing only tries to read one.
        EXPECT_FALSE(env.key_exists());
    }
}

}  // namespace
}  // namespace vantor::identity
