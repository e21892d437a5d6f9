// The device identity and sign_message with the TPM backend, against a
// private swtpm reached through VANTOR_TPM_TCTI, as the program runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "identity/identity_service.h"
#include "identity/key_store.h"
#include "identity/message_signing.h"
#include "identity/support/key_checks.h"
#include "identity/support/key_env.h"
#include "support/linux/openssl_p256.h"
#include "support/linux/swtpm_simulator.h"

namespace vantor::identity {
namespace {

using namespace key_checks;
using testing_support::ScopedEnv;
using testing_support::SwtpmSimulator;

// The tests find, damage and replace the TPM key through this name, and a directory listing that
// holds just this entry shows that no software.key was made beside it.
constexpr const char* kBlobName = "vantor-device-p256.tpmkey";

// Members are destroyed in reverse order: the TCTI override ends first, then the simulator, and
// KeyEnv unsets the variables last.
struct TpmEnv {
    KeyEnv key;  // first: it points VANTOR_TPM_TCTI away, the simulator points it back
    SwtpmSimulator sim;
    std::optional<ScopedEnv> tcti;
    TpmEnv() {
        // Without a running simulator the variable keeps KeyEnv's nonexistent device, and the
        // identity would come from the software key. REQUIRE_SIM therefore has to come before the
        // first identity call in a test.
        if (!sim.start_error()) tcti.emplace("VANTOR_TPM_TCTI", sim.tcti());
    }
    std::filesystem::path blob() const { return key.identity_dir() / kBlobName; }
};

// A macro because ASSERT_FALSE returns from the function it stands in; inside a helper it would
// leave the helper and let the test run on.
#define REQUIRE_SIM(env) ASSERT_FALSE((env).sim.start_error()) << *(env).sim.start_error()

// Checks a P-256 signature with openssl instead of the program's own crypto; key_checks::verifies
// is the Ed25519 counterpart for the software key. Malformed text gives a plain false, while a
// signature openssl rejects also records its output as a test failure, so code that expects a
// mismatch must not call this.
bool tpm_verifies(const TpmEnv& env, const IdentityInfo& id, const std::string& message, const std::string& sig) {
    auto raw = base64url_decode(sig);
    // A raw P-256 signature is r and s of 32 bytes each, not the variable-length DER form.
    if (!raw || raw->size() != 64) return false;
    const Bytes msg(message.begin(), message.end());
    std::string out;
    bool ok = testing_support::openssl_verifies_p256(env.key.root() / "check", id.pubkey_pem, msg, *raw, &out);
    if (!ok) ADD_FAILURE() << out;
    return ok;
}

// Must not be called while another stderr capture is open, since gtest allows one at a time. Tests
// that expect a fallback line or a dead TPM capture around ensure_identity themselves.
Result<IdentityInfo> ensure_checked(IdentityCache& cache) {
    testing::internal::CaptureStderr();
    auto id = ensure_identity(cache);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a TPM identity writes no fallback line";
    return id;
}

// Run only in a child process by TpmIdentity.SameIdentityInAnotherProcess.
TEST(TpmIdentityChild, DISABLED_PrintsIdentity) {
    // An empty cache in a new process, so the identity has to be loaded from the stored key and
    // not from memory.
    IdentityCache cache;
    auto id = ensure_identity(cache);
    ASSERT_TRUE(id) << id.error();
    // The PEM contains newlines, so this record spans several lines; the parent searches for the
    // whole string instead of splitting the output.
    std::printf("identity=%s|%s|%s|%s\n", id->pubkey_pem.c_str(), id->fp.c_str(), id->backend.c_str(),
                id->key_name.c_str());
}

TEST(TpmIdentity, CreatedOnceThenTheSameInAnotherProcess) {
    TpmEnv env;
    REQUIRE_SIM(env);
    IdentityCache cache;
    auto id = ensure_checked(cache);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(id->backend, "tpm");
    EXPECT_EQ(id->key_name, "vantor-device-p256");
    // The DER public key of an uncompressed P-256 point: 26 bytes of header, then 0x04 and two
    // 32-byte coordinates, 26 + 65 = 91.
    EXPECT_EQ(pem_body(id->pubkey_pem).size(), 91u);
    EXPECT_EQ(id->fp, fingerprint_from_pem(id->pubkey_pem));
    EXPECT_EQ(id->fp.size(), 32u);
    EXPECT_EQ(env.key.identity_dir_entries(), std::vector<std::string>{kBlobName}) << "no software key is made";

    // openssl reads the PEM as a P-256 key.
    const auto pem = env.key.root() / "id.pem";
    write_text(pem, id->pubkey_pem);
    // The status of a pipeline is that of its last command, so 0 means grep found the curve name;
    // an openssl failure shows up as missing text.
    const std::string cmd = "openssl pkey -pubin -in '" + pem.string() + "' -noout -text 2>&1 | grep -q 'NIST CURVE: P-256'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    // Both flags are needed: the filter picks the one helper test, and its DISABLED_ prefix would
    // still skip it without the second flag.
    auto child = testing_support::run_this_program(
        {"--gtest_filter=TpmIdentityChild.DISABLED_PrintsIdentity", "--gtest_also_run_disabled_tests"});
    ASSERT_FALSE(child.start_error) << *child.start_error;
    const std::string expect = "identity=" + id->pubkey_pem + "|" + id->fp + "|tpm|vantor-device-p256\n";
    // A substring search, because gtest prints its own progress lines around the record.
    EXPECT_NE(child.out.find(expect), std::string::npos) << child.out << child.err;
    EXPECT_EQ(child.err, "");
}

TEST(TpmIdentity, SignaturesVerifyUnderTheReportedKey) {
    TpmEnv env;
    REQUIRE_SIM(env);
    IdentityCache cache;
    auto id = ensure_checked(cache);
    ASSERT_TRUE(id) << id.error();
    // An empty message, an ASCII one with separators and a multi-byte UTF-8 one: the signature
    // must cover exactly the bytes of the string.
    for (const std::string m : {"", "POST|/api/session|9f86d081|1760000000000|nonce|dev-1", "广告情报 ✓"}) {
        auto sig = sign_message_text(m);
        ASSERT_TRUE(sig) << sig.error();
        // 64 bytes in unpadded base64url: 63 bytes give 84 characters and the last byte gives 2,
        // so 86.
        EXPECT_EQ(sig->size(), 86u);
        EXPECT_EQ(sig->find_first_of("=+/\n"), std::string::npos) << *sig;
        EXPECT_TRUE(tpm_verifies(env, *id, m, *sig)) << "message \"" << m << "\"";
    }
}

// The simulator killed mid-run: signing falls back to the software key
// silently (and fails as the software path does when there is none); once the
// TPM is back, signatures come from the TPM key again.
TEST(TpmIdentity, SimulatorStoppedMidRunFallsBack) {
    TpmEnv env;
    REQUIRE_SIM(env);
    IdentityCache cache;
    auto id = ensure_checked(cache);
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(sign_message_text("warm"));  // the open key is kept between calls

    env.sim.kill();
    testing::internal::CaptureStderr();
    // No software.key exists yet, so the fallback has nothing to sign with and its own read error
    // comes back, not a TPM error. ensure_identity still succeeds because the cache was filled
    // before the kill.
    auto none = sign_message_text("during");
    auto ensured = ensure_identity(cache);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "读不到软件密钥: " + testing_support::file_not_found_text());
    ASSERT_TRUE(ensured);
    EXPECT_EQ(*ensured, *id) << "the cached identity stays";

    // A bare 32-byte seed, 0xA0 to 0xBF, serves as the key file. Deriving the public key from the
    // same bytes tells the test which key must have signed.
    write_text(env.key.key_file(), seed_bytes());
    auto pair = crypto::ed25519_from_seed(as_bytes(seed_bytes()));
    ASSERT_TRUE(pair);
    // The fingerprint and key name stay empty because verifies reads just the PEM.
    const IdentityInfo software{pem_from_der(ed25519_der(pair->public_key)), "", "software", ""};
    testing::internal::CaptureStderr();
    auto soft = sign_message_text("during");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(soft) << soft.error();
    EXPECT_TRUE(verifies(software, "during", *soft));

    ASSERT_TRUE(env.sim.restart());
    auto back = sign_message_text("after");
    ASSERT_TRUE(back) << back.error();
    // Checked against the identity from before the kill, so a key newly made after the restart
    // would fail here.
    EXPECT_TRUE(tpm_verifies(env, *id, "after", *back));
}

// The simulator frozen (a TPM that stops answering): sign_message gives up
// after the bound and falls back; once it answers again, the TPM signs again.
TEST(TpmIdentity, SimulatorFrozenMidRunFallsBackThenRecovers) {
    TpmEnv env;
    REQUIRE_SIM(env);
    IdentityCache cache;
    auto id = ensure_checked(cache);
    ASSERT_TRUE(id) << id.error();
    // The software key has to be in place before the freeze, since both signatures in the loop
    // below must succeed through it.
    write_text(env.key.key_file(), seed_bytes());
    auto pair = crypto::ed25519_from_seed(as_bytes(seed_bytes()));
    ASSERT_TRUE(pair);
    const IdentityInfo software{pem_from_der(ed25519_der(pair->public_key)), "", "software", ""};
    ASSERT_TRUE(sign_message_text("warm"));

    env.sim.freeze();
    testing::internal::CaptureStderr();
    // The first waits out the bound; the second does not wait on the same TPM again.
    for (const std::string m : {"frozen", "still frozen"}) {
        auto sig = sign_message_text(m);
        ASSERT_TRUE(sig) << sig.error();
        EXPECT_TRUE(verifies(software, m, *sig)) << m << ": the software key signed";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    env.sim.thaw();

    // The moment of recovery is not fixed, so the test polls for up to 60 seconds and accepts
    // software signatures until then.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool tpm_again = false;
    while (!tpm_again && std::chrono::steady_clock::now() < end) {
        auto sig = sign_message_text("after");
        auto raw = sig ? base64url_decode(*sig) : std::nullopt;
        // An Ed25519 signature is also 64 bytes, so the length cannot tell the two keys apart;
        // openssl has to decide. It is called directly because tpm_verifies would record a failure
        // for each software signature seen while waiting.
        tpm_again = raw && raw->size() == 64 &&
                    testing_support::openssl_verifies_p256(env.key.root() / "check", id->pubkey_pem,
                                                           Bytes{'a', 'f', 't', 'e', 'r'}, *raw);
        if (!tpm_again) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(tpm_again);
}

// The blob's load rules, seen from identity_ensure: damaged or another TPM's
// gives a new TPM key (a new fingerprint); present but unreadable gives the
// software key with the fallback line, and the blob stays.
TEST(TpmIdentity, DamagedForeignAndUnreadableBlobs) {
    TpmEnv env;
    REQUIRE_SIM(env);
    IdentityCache first_cache;
    auto first = ensure_checked(first_cache);
    ASSERT_TRUE(first) << first.error();
    const std::string original = read_text(env.blob());

    std::string foreign;
    {
        SwtpmSimulator other;
        ASSERT_FALSE(other.start_error()) << *other.start_error();
        ScopedEnv other_tcti("VANTOR_TPM_TCTI", other.tcti());
        ScopedEnv other_home("LOCALAPPDATA", testing_support::utf8_of(env.key.root() / "other"));
        IdentityCache c;
        ASSERT_TRUE(ensure_checked(c));
        foreign = read_text(env.key.root() / "other" / "vantor" / "identity" / kBlobName);
    }

    std::set<std::string> fingerprints = {first->fp};
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"damaged", original.substr(0, original.size() / 2)}, {"another TPM's", foreign}}) {
        SCOPED_TRACE(name);
        for (const auto& e : env.key.identity_dir_entries())
            if (e != kBlobName) std::filesystem::remove(env.key.identity_dir() / e);
        write_text(env.blob(), content);
        // Signing does not replace it: no TPM signature, and no software key to fall back on.
        auto none = sign_message_text("x");
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), "读不到软件密钥: " + testing_support::file_not_found_text());
        EXPECT_EQ(read_text(env.blob()), content);
        EXPECT_EQ(env.key.identity_dir_entries(), std::vector<std::string>{kBlobName});

        IdentityCache cache;
        auto id = ensure_checked(cache);
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(id->backend, "tpm");
        EXPECT_TRUE(fingerprints.insert(id->fp).second) << "a new key";
        auto sig = sign_message_text("x");
        ASSERT_TRUE(sig);
        EXPECT_TRUE(tpm_verifies(env, *id, "x", *sig));
        // The old blob is kept beside the new one.
        auto names = env.key.identity_dir_entries();
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], kBlobName);
        EXPECT_TRUE(names[1].starts_with(std::string(kBlobName) + ".damaged-")) << names[1];
        EXPECT_EQ(read_text(env.key.identity_dir() / names[1]), content);
    }

    std::filesystem::remove(env.blob());
    std::filesystem::create_directory(env.blob());
    IdentityCache cache;
    testing::internal::CaptureStderr();
    auto id = ensure_identity(cache);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(id->backend, "software");
    EXPECT_EQ(err, "[vantor] TPM 不可用，回退软件密钥：读不到 TPM 密钥: Is a directory (os error 21)\n");
    EXPECT_TRUE(std::filesystem::is_directory(env.blob()));
}

// Warm-up, identity_ensure and sign_message all at once on a new machine:
// one key is made, by the first two alone, and every signature made verifies
// under the identity reported.
TEST(TpmIdentity, WarmupRacingEnsureAndSigning) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        TpmEnv env;
        REQUIRE_SIM(env);
        IdentityCache cache;
        std::atomic<bool> go{false};
        std::optional<Result<IdentityInfo>> ensured;
        std::vector<std::pair<std::string, Result<std::string>>> sigs(3, {"", fail("")});
        std::vector<std::thread> threads;
        testing::internal::CaptureStderr();
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            run_identity_warmup(cache);
        });
        threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            ensured = ensure_identity(cache);
        });
        for (std::size_t i = 0; i < sigs.size(); ++i) {
            threads.emplace_back([&, i] {
                while (!go) std::this_thread::yield();
                sigs[i].first = "m" + std::to_string(i);
                sigs[i].second = sign_message_text(sigs[i].first);
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(ensured && *ensured) << (ensured ? ensured->error() : "no answer");
        const IdentityInfo id = **ensured;
        EXPECT_EQ(id.backend, "tpm");
        EXPECT_EQ(cached_identity(cache), id);
        EXPECT_EQ(env.key.identity_dir_entries(), std::vector<std::string>{kBlobName});
        // Signing only opens the key: one that ran before the key was made
        // found none (and no software key either); every other signature
        // comes from the key reported.
        for (auto& [m, sig] : sigs) {
            if (!sig) EXPECT_EQ(sig.error(), "读不到软件密钥: " + testing_support::file_not_found_text());
            else EXPECT_TRUE(tpm_verifies(env, id, m, *sig)) << m;
        }
        auto after = sign_message_text("after");
        ASSERT_TRUE(after) << after.error();
        EXPECT_TRUE(tpm_verifies(env, id, "after", *after));
    }
}

}  // namespace
}  // namespace vantor::identity
