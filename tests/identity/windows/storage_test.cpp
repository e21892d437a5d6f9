// Files and key storage on Windows: the append-only log with other openers,
// private key files, DPAPI in machine scope with the two key-file forms, the
// system random sources and the NCrypt key store.
#include <gtest/gtest.h>
#include <windows.h>
#include <bcrypt.h>
#include <ncrypt.h>

#include <ctime>
#include <set>
#include <sstream>
#include <thread>

#include "core/base64.h"
#include "core/crypto.h"
#include "identity/key_store.h"
#include "identity/key_texts.h"
#include "platform/clock.h"
#include "platform/data_protection.h"
#include "platform/windows/ncrypt_device_key.h"
#include "platform/windows/ncrypt_texts.h"
#include "platform/log_file.h"
#include "platform/private_file.h"
#include "platform/system_random.h"
#include "platform/windows/random_sources.h"
#include "support/windows/win_test_support.h"

namespace vantor {
namespace {

using wintest::ScopedEnv;
using wintest::TempDir;

HANDLE open_with_share(const std::filesystem::path& p, DWORD access, DWORD share) {
    return CreateFileW(p.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WinLogFile, AppendsBesideOtherOpenersAndFailsWhenLockedOut) {
    TempDir dir;
    const auto log = dir.path() / "client.log";
    ASSERT_TRUE(platform::append_to_file(log, "1 first\n"));  // created

    // Another program reading and writing with full sharing, as a log viewer does.
    HANDLE viewer = open_with_share(log, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(platform::append_to_file(log, "2 second\n"));
    CloseHandle(viewer);

    // A program holding it without write sharing: the entry is dropped.
    HANDLE locker = open_with_share(log, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::append_to_file(log, "3 lost\n"));
    CloseHandle(locker);

    // Our open shares delete: the file can be renamed away between entries.
    EXPECT_TRUE(platform::append_to_file(log, "4 third\n"));
    EXPECT_EQ(wintest::read_file(log), "1 first\n2 second\n4 third\n");
    EXPECT_FALSE(platform::append_to_file(dir.path() / "no-such-dir" / "client.log", "x\n"));
}

TEST(WinLogFile, ConcurrentEntriesLandWhole) {
    TempDir dir;
    const auto log = dir.path() / "client.log";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                platform::append_to_file(log, "entry " + std::to_string(t) + "-" + std::to_string(i) + " " +
                                                  std::string(100, char('a' + t)) + "\n");
        });
    for (auto& th : threads) th.join();
    std::istringstream in(wintest::read_file(log));
    std::set<std::string> seen;
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.size(), line.find(' ', 6) + 101) << line;
        seen.insert(line.substr(0, line.find(' ', 6)));
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(WinClock, MillisecondsSinceUnixEpoch) {
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    const auto ms = platform::unix_millis_precise();
    const auto after = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_GE(ms / 1000, before);
    EXPECT_LE(ms / 1000, after);
    const auto a = platform::monotonic_nanos();
    EXPECT_LE(a, platform::monotonic_nanos());
}

TEST(WinPrivateFile, ReplacesWholeAndReportsTheSystemText) {
    TempDir dir;
    const auto p = dir.path() / "software.key";
    const Bytes first(300, 0x11), second = {1, 2, 3};
    ASSERT_TRUE(platform::replace_file_private(p, first));
    ASSERT_TRUE(platform::replace_file_private(p, second));
    auto back = platform::read_whole_file(p);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, second);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    auto missing = platform::read_whole_file(dir.path() / "absent.key");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
    auto bad_dir = platform::replace_file_private(dir.path() / "absent" / "x.key", second);
    ASSERT_FALSE(bad_dir.has_value());
    EXPECT_TRUE(bad_dir.error().ends_with(" (os error 3)")) << bad_dir.error();
}

TEST(WinDpapi, MachineScopeRoundTripAndRefusals) {
    const Bytes seed = [] {
        Bytes b(32);
        for (int i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
        return b;
    }();
    auto blob = platform::protect_for_machine(seed);
    ASSERT_TRUE(blob.has_value());
    EXPECT_NE(blob->size(), 32u);
    EXPECT_EQ(std::search(blob->begin(), blob->end(), seed.begin(), seed.end()), blob->end());
    auto plain = platform::unprotect_for_machine(*blob);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(Bytes(plain->view().begin(), plain->view().end()), seed);

    auto empty = platform::protect_for_machine({});
    ASSERT_TRUE(empty.has_value());
    auto empty_back = platform::unprotect_for_machine(*empty);
    ASSERT_TRUE(empty_back.has_value());
    EXPECT_EQ(empty_back->size(), 0u);

    auto altered = *blob;
    altered[altered.size() - 5] ^= 0x40;
    EXPECT_FALSE(platform::unprotect_for_machine(altered).has_value());
    EXPECT_FALSE(platform::unprotect_for_machine(Bytes(blob->begin(), blob->begin() + blob->size() / 2)).has_value());
    EXPECT_FALSE(platform::unprotect_for_machine(seed).has_value());
    EXPECT_FALSE(platform::unprotect_for_machine({}).has_value());
}

// The software key file on real DPAPI: written as a blob, read in both forms.
TEST(WinSoftwareKey, KeyFileFormsOverRealDpapi) {
    TempDir dir;
    ScopedEnv env(L"LOCALAPPDATA", dir.path().native());
    const auto key_file = dir.path() / "vantor" / "identity" / "software.key";
    auto no_tpm = [](std::string_view) -> Result<platform::DeviceKeyPtr> { return fail("no device key"); };

    auto missing = identity::load_software_seed();
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with(identity::kSeedReadFailed)) << missing.error();
    EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();

    auto first = identity::load_or_create_identity(no_tpm);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->backend, "software");
    const std::string blob = wintest::read_file(key_file);
    EXPECT_NE(blob.size(), 32u);  // a DPAPI blob, not the bare seed
    auto again = identity::load_or_create_identity(no_tpm);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->pubkey_pem, first->pubkey_pem);
    EXPECT_EQ(wintest::read_file(key_file), blob);

    // A bare 32-byte seed is used as it is and left as it is.
    Bytes raw(32);
    for (int i = 0; i < 32; ++i) raw[i] = static_cast<std::uint8_t>(0xA0 + i);
    ASSERT_TRUE(platform::replace_file_private(key_file, raw));
    auto from_raw = identity::load_or_create_identity(no_tpm);
    ASSERT_TRUE(from_raw.has_value());
    auto pair = crypto::ed25519_from_seed(raw);
    ASSERT_TRUE(pair.has_value());
    EXPECT_NE(from_raw->pubkey_pem, first->pubkey_pem);
    EXPECT_EQ(wintest::read_file(key_file), std::string(raw.begin(), raw.end()));

    // A blob from elsewhere (altered here) is neither form: unusable, then replaced.
    std::string moved = blob;
    moved[moved.size() - 5] ^= 0x5A;  // inside the sealed data and its check value
    ASSERT_TRUE(platform::replace_file_private(key_file, as_bytes(moved)));
    auto unusable = identity::load_software_seed();
    ASSERT_FALSE(unusable.has_value());
    EXPECT_EQ(unusable.error(), identity::kSeedUnusable);
    auto replaced = identity::load_or_create_identity(no_tpm);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_NE(replaced->pubkey_pem, first->pubkey_pem);
    EXPECT_NE(wintest::read_file(key_file), moved);
    EXPECT_TRUE(identity::load_software_seed().has_value());
}

TEST(WinRandom, SystemSourcesAndTheirFallback) {
    Bytes a(64), b(64);
    ASSERT_TRUE(platform::system_random(a));
    ASSERT_TRUE(platform::system_random(b));
    EXPECT_NE(a, b);

    Bytes direct(32);
    EXPECT_TRUE(platform::win::bcrypt_random(direct));
    EXPECT_TRUE(platform::win::rtl_random(direct));
    EXPECT_NE(direct, Bytes(32));

    auto failing = [](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), 0x77);  // garbage that must not be used
        return false;
    };
    Bytes fallback(32);
    ASSERT_TRUE(platform::win::fill_random(fallback, failing, platform::win::rtl_random));
    EXPECT_NE(fallback, Bytes(32, 0x77));
    Bytes none(32);
    auto st = platform::win::fill_random(none, failing, failing);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error(), platform::win::kRandomUnavailable);
    EXPECT_EQ(none, Bytes(32));  // no half-random bytes are left behind
}

// The platform crypto provider: absent under Wine (and on machines without a
// TPM), which must read as a failed status and no provider.
TEST(WinKeyStore, PlatformProviderAnswersAStatusOrAWorkingKey) {
    std::unique_ptr<platform::win::KeyStorageProvider> provider;
    auto st = platform::win::open_storage_provider(platform::win::kPlatformProviderName, provider);
    if (st != platform::win::kKeyOk) {
        EXPECT_EQ(provider, nullptr);
        auto opened = platform::win::open_platform_provider(platform::win::open_system_provider);
        ASSERT_FALSE(opened.has_value());
        EXPECT_TRUE(opened.error().starts_with("NCryptOpenStorageProvider 失败 0x" + hex_upper_u32(st) + "（0x"))
            << opened.error();
        return;
    }
    ASSERT_NE(provider, nullptr);
}

// The NCrypt wrapper end to end on the software key storage provider:
// create, UI policy, finalize, export with its size query, sign, open and
// NTE_EXISTS. Wine's provider knows RSA keys only and cannot open persisted
// keys, so there the ECDSA and open steps are skipped (and said so).
TEST(WinKeyStore, NcryptKeyLifecycleOnTheSoftwareProvider) {
    std::unique_ptr<platform::win::KeyStorageProvider> provider;
    auto st = platform::win::open_storage_provider("Microsoft Software Key Storage Provider", provider);
    if (st != platform::win::kKeyOk) GTEST_SKIP() << "no software key storage provider: 0x" << hex_upper_u32(st);
    struct Case {
        const char* algorithm;
        const char* blob_type;
        bool ecdsa;
    };
    int ran = 0;
    std::string skipped;
    for (const Case c : {Case{"ECDSA_P256", "ECCPUBLICBLOB", true}, Case{"RSA", "RSAPUBLICBLOB", false}}) {
        SCOPED_TRACE(c.algorithm);
        const std::string name = std::string("vantor-test-") + c.algorithm + "-" + std::to_string(GetCurrentProcessId()) +
                                 "-" + std::to_string(GetTickCount64());
        std::unique_ptr<platform::win::StoredKey> key;
        st = provider->create_persisted_key(c.algorithm, name, 0, 0, key);
        if (st == platform::win::kNteNotSupported) {
            skipped += std::string(" ") + c.algorithm;
            EXPECT_EQ(key, nullptr);
            continue;
        }
        ++ran;
        ASSERT_EQ(st, platform::win::kKeyOk);
        ASSERT_NE(key, nullptr);
        key->set_ui_policy(1, 0);  // the software provider may or may not keep a UI policy
        ASSERT_EQ(key->finalize(), platform::win::kKeyOk);

        std::uint32_t size = 0;
        ASSERT_EQ(key->export_public(c.blob_type, {}, size), platform::win::kKeyOk);
        ASSERT_GT(size, 8u);
        Bytes blob(size);
        std::uint32_t written = 0;
        ASSERT_EQ(key->export_public(c.blob_type, blob, written), platform::win::kKeyOk);
        ASSERT_EQ(written, size);

        if (c.ecdsa) {
            ASSERT_EQ(size, 72u);
            EXPECT_EQ(blob[0] | blob[1] << 8 | blob[2] << 16 | std::uint32_t(blob[3]) << 24,
                      platform::win::kEccP256PublicMagic);
            EXPECT_EQ(blob[4], 32);
            const auto digest = crypto::sha256(as_bytes("GET|/api/me|e3b0|1700000000000|n|dev"));
            ASSERT_EQ(key->sign_hash(digest, {}, size), platform::win::kKeyOk);
            ASSERT_EQ(size, 64u);
            Bytes sig(size);
            ASSERT_EQ(key->sign_hash(digest, sig, written), platform::win::kKeyOk);
            ASSERT_EQ(written, 64u);
            // The r || s signature verifies under the exported key (BCrypt verifies).
            BCRYPT_ALG_HANDLE alg = nullptr;
            BCRYPT_KEY_HANDLE pub = nullptr;
            ASSERT_GE(BCryptOpenAlgorithmProvider(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0), 0);
            ASSERT_GE(BCryptImportKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &pub, blob.data(), 72, 0), 0);
            EXPECT_GE(BCryptVerifySignature(pub, nullptr, const_cast<PUCHAR>(digest.data()), 32, sig.data(), 64, 0), 0);
            sig[3] ^= 1;
            EXPECT_LT(BCryptVerifySignature(pub, nullptr, const_cast<PUCHAR>(digest.data()), 32, sig.data(), 64, 0), 0);
            BCryptDestroyKey(pub);
            BCryptCloseAlgorithmProvider(alg, 0);
        }

        std::unique_ptr<platform::win::StoredKey> reopened;
        st = provider->open_key(name, reopened);
        if (st == platform::win::kNteNotSupported) {
            skipped += " open-key";
        } else {
            ASSERT_EQ(st, platform::win::kKeyOk);
            ASSERT_NE(reopened, nullptr);
            EXPECT_EQ(reopened->export_public(c.blob_type, {}, size), platform::win::kKeyOk);
            std::unique_ptr<platform::win::StoredKey> twice;
            EXPECT_EQ(provider->create_persisted_key(c.algorithm, name, 0, 0, twice), platform::win::kNteExists);
            EXPECT_EQ(twice, nullptr);
            std::unique_ptr<platform::win::StoredKey> none;
            EXPECT_EQ(provider->open_key(name + "-absent", none), platform::win::kNteBadKeyset);
            EXPECT_EQ(none, nullptr);
        }
        // The provider may go first: the key keeps the provider handle alive.
        provider.reset();
        EXPECT_EQ(key->export_public(c.blob_type, {}, size), platform::win::kKeyOk);
        key.reset();
        reopened.reset();
        ASSERT_EQ(platform::win::open_storage_provider("Microsoft Software Key Storage Provider", provider), platform::win::kKeyOk);

        // Clean up the persisted test key through the raw API.
        NCRYPT_PROV_HANDLE prov = 0;
        NCRYPT_KEY_HANDLE raw = 0;
        if (NCryptOpenStorageProvider(&prov, MS_KEY_STORAGE_PROVIDER, 0) == 0) {
            std::wstring wname(name.begin(), name.end());
            if (NCryptOpenKey(prov, &raw, wname.c_str(), 0, 0) == 0) NCryptDeleteKey(raw, 0);
            NCryptFreeObject(prov);
        }
    }
    if (ran == 0) GTEST_SKIP() << "not supported by this key storage provider:" << skipped;
    if (!skipped.empty()) std::printf("[ note ] not supported by this provider, not exercised:%s\n", skipped.c_str());
}

}  // namespace
}  // namespace vantor
