// The TPM 2.0 device key against a private swtpm: open-or-create across
// processes, the blob file's care, signatures that openssl accepts, and what
// a TPM that goes away or a blob that does not fit leads to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <tss2/tss2_esys.h>
#include <tss2/tss2_tctildr.h>

#include "core/crypto.h"
#include "platform/linux/tpm_device_key.h"
#include "support/linux/openssl_p256.h"
#include "support/linux/swtpm_simulator.h"
#include "support/test_env.h"

namespace vantor::platform::tpm {
namespace {

using testing_support::ScopedEnv;
using testing_support::SwtpmSimulator;
using testing_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kBlob = "vantor-device-p256.tpmkey";

Bytes read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string hex(const Bytes& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// The TPM key keeps its public key from the open on; reading it cannot fail.
Bytes der_of(DeviceKey& key) {
    auto der = key.public_key_der();
    EXPECT_TRUE(der) << der.error();
    return der ? *der : Bytes{};
}

std::array<std::uint8_t, 32> digest_of(std::string_view text) {
    auto d = crypto::sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    std::array<std::uint8_t, 32> out{};
    std::copy(d.begin(), d.end(), out.begin());
    return out;
}

class TpmDeviceKeyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(sim.start_error()) << *sim.start_error(); }
    TpmOptions options(std::chrono::milliseconds limit = std::chrono::seconds(20)) const { return {sim.tcti(), limit}; }
    std::filesystem::path blob() const { return dir.path() / kBlob; }
    Bytes open_der() {
        auto key = open_tpm_key(blob(), options());
        EXPECT_TRUE(key) << key.error();
        return key ? der_of(**key) : Bytes{};
    }

    SwtpmSimulator sim;
    TempDir dir{"vantor-tpm-key"};
};

// Run only in a child process by ReopensInAnotherProcess.
TEST(TpmDeviceKeyChild, DISABLED_PrintsPublicKey) {
    auto where = testing_support::get_env("VANTOR_TEST_TPM_DIR");
    ASSERT_TRUE(where);
    auto key = open_tpm_key(testing_support::utf8_path(*where) / kBlob);
    ASSERT_TRUE(key) << key.error();
    std::printf("der=%s\n", hex(der_of(**key)).c_str());
}

TEST_F(TpmDeviceKeyTest, CreatesOnceAndReopensInAnotherProcess) {
    const Bytes der = open_der();
    ASSERT_EQ(der.size(), 91u);
    EXPECT_EQ(der[26], 0x04);
    ASSERT_TRUE(std::filesystem::is_regular_file(blob()));
    struct stat st {};
    ASSERT_EQ(::stat(blob().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const Bytes stored = read_bytes(blob());

    // The child reaches the TPM through VANTOR_TPM_TCTI, as the program does.
    testing_support::ChildRun child;
    {
        ScopedEnv tcti(kTctiEnv, sim.tcti());
        ScopedEnv where("VANTOR_TEST_TPM_DIR", testing_support::utf8_of(dir.path()));
        // Under the leak checker the child exits while the TSS's crypto library
        // may still hold per-thread state, and the report on its stderr would
        // fail the check below; this process runs the same code with the checker on.
        ScopedEnv leaks("LSAN_OPTIONS", "detect_leaks=0");
        child = testing_support::run_this_program(
            {"--gtest_filter=TpmDeviceKeyChild.DISABLED_PrintsPublicKey", "--gtest_also_run_disabled_tests"});
    }
    ASSERT_FALSE(child.start_error) << *child.start_error;
    EXPECT_NE(child.out.find("der=" + hex(der) + "\n"), std::string::npos) << child.out << child.err;
    EXPECT_EQ(child.err, "");  // the TSS keeps its own diagnostics to itself
    EXPECT_EQ(read_bytes(blob()), stored);

    // Nothing is left beside the blob (no staged copies).
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{kBlob});
}

TEST_F(TpmDeviceKeyTest, SignaturesVerifyWithOpenssl) {
    auto key = open_tpm_key(blob(), options());
    ASSERT_TRUE(key) << key.error();
    const std::string pem = testing_support::pem_of_spki(der_of(**key));
    const std::vector<std::string> messages = {"", "GET|/api/me|e3b0c442|1700000000000|n-1|dev-1", "签名 ✓ 中文"};
    for (const auto& m : messages) {
        auto sig = (*key)->sign_digest(digest_of(m));
        ASSERT_TRUE(sig) << sig.error().text;
        std::string out;
        const Bytes msg(m.begin(), m.end());
        EXPECT_TRUE(testing_support::openssl_verifies_p256(dir.path() / "check", pem, msg, *sig, &out))
            << "message \"" << m << "\": " << out;
        // The same check fails for another message: the check is real.
        const Bytes other = {'x'};
        EXPECT_FALSE(testing_support::openssl_verifies_p256(dir.path() / "check", pem, other, *sig));
    }
}

TEST_F(TpmDeviceKeyTest, TctiFromEnvironmentAndUnusableTpms) {
    {
        ScopedEnv tcti(kTctiEnv, sim.tcti());
        auto key = open_tpm_key(blob(), {});
        ASSERT_TRUE(key) << key.error();
    }
    // Settings the rule refuses fail before anything is loaded; a simulator
    // (allowed in this test build) that does not answer fails connecting.
    struct Case {
        std::string tcti;
        std::string expect_in_error;
    } cases[] = {
        {"device:/nonexistent/tpmrm9", "VANTOR_TPM_TCTI=“device:/nonexistent/tpmrm9” 不予采用"},
        {"no-such-tcti", "VANTOR_TPM_TCTI=“no-such-tcti” 不予采用"},
        {"cmd:swtpm socket --tpm2", "VANTOR_TPM_TCTI=“cmd:swtpm socket --tpm2” 不予采用"},
        {"swtpm:host=127.0.0.1,port=1", "失败 0x"},
    };
    for (const auto& c : cases) {
        ScopedEnv tcti(kTctiEnv, c.tcti);
        auto key = open_tpm_key(blob(), {});
        ASSERT_FALSE(key) << c.tcti;
        EXPECT_NE(key.error().find(c.expect_in_error), std::string::npos) << key.error();
    }
    EXPECT_TRUE(std::filesystem::exists(blob()));
}

// The files beside the blob whose names say they were set aside.
std::vector<std::filesystem::path> set_aside(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().starts_with(std::string(kBlob) + ".damaged-")) out.push_back(e.path());
    return out;
}

// Load rules: a missing blob or one this TPM cannot use (damaged, another
// object, another TPM's) gives a new key in its place, and what was there is
// kept aside under a new name, byte for byte; opening without creating (what
// signing does) fails on it and leaves it exactly as it is. A blob that
// exists but cannot be read is reported and stays.
TEST_F(TpmDeviceKeyTest, BlobsThatDoNotFit) {
    SwtpmSimulator other;
    ASSERT_FALSE(other.start_error()) << *other.start_error();
    TempDir other_dir("vantor-tpm-other");
    auto foreign_key = open_tpm_key(other_dir.path() / kBlob, {other.tcti(), std::chrono::seconds(20)});
    ASSERT_TRUE(foreign_key) << foreign_key.error();
    const Bytes foreign = read_bytes(other_dir.path() / kBlob);
    const Bytes foreign_der = der_of(**foreign_key);

    const Bytes ours_der = open_der();
    const Bytes ours = read_bytes(blob());
    Bytes flipped = ours;
    flipped[flipped.size() - 5] ^= 0x40;  // inside the wrapped private part
    Bytes wrong_magic = ours;
    wrong_magic[0] = 'X';
    Bytes unknown_parent = ours;
    unknown_parent[3] = 9;

    struct Case {
        const char* name;
        Bytes content;
    } cases[] = {
        {"empty", {}},
        {"truncated", Bytes(ours.begin(), ours.begin() + 40)},
        {"wrong magic", wrong_magic},
        {"unknown parent", unknown_parent},
        {"trailing byte", [&] {
             Bytes b = ours;
             b.push_back(0);
             return b;
         }()},
        {"private part altered", flipped},
        {"another TPM's blob", foreign},
    };
    TpmOptions open_only = options();
    open_only.create = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& p : set_aside(dir.path())) std::filesystem::remove(p);
        testing_support::write_file_bytes(blob(), c.content);

        auto refused = open_tpm_key(blob(), open_only);
        ASSERT_FALSE(refused) << "opening only never replaces the key";
        EXPECT_EQ(refused.error(), "TPM 密钥文件已损坏或不属于本机 TPM");
        EXPECT_EQ(read_bytes(blob()), c.content);
        EXPECT_TRUE(set_aside(dir.path()).empty());

        auto key = open_tpm_key(blob(), options());
        ASSERT_TRUE(key) << key.error();
        const Bytes der = der_of(**key);
        EXPECT_NE(der, ours_der);
        EXPECT_NE(der, foreign_der);
        EXPECT_NE(read_bytes(blob()), c.content);
        const auto kept = set_aside(dir.path());
        ASSERT_EQ(kept.size(), 1u) << "the old blob is kept beside the new one";
        EXPECT_EQ(read_bytes(kept[0]), c.content);
        key->reset();
        EXPECT_EQ(open_der(), der) << "the new key is the one kept";
        EXPECT_EQ(set_aside(dir.path()).size(), 1u);
    }

    // No blob at all: opening only makes none.
    std::filesystem::remove(blob());
    auto none = open_tpm_key(blob(), open_only);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "TPM 密钥尚未建立");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(blob())));

    // A directory where the blob should be cannot be read: reported, kept.
    std::filesystem::create_directory(blob());
    auto key = open_tpm_key(blob(), options());
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().rfind("读不到 TPM 密钥: ", 0), 0u) << key.error();
    EXPECT_TRUE(std::filesystem::is_directory(blob()));
}

// The simulator killed, or frozen, while a key is open: the call fails
// within the bound instead of hanging, the key object is not used again, and
// a fresh open after the TPM is back finds the same key.
TEST_F(TpmDeviceKeyTest, TpmGoneMidRun) {
    struct Case {
        const char* name;
        bool freeze;
    } cases[] = {{"killed", false}, {"frozen", true}};
    const Bytes der = open_der();
    for (const auto& c : cases) {
        auto key = open_tpm_key(blob(), options(std::chrono::seconds(3)));
        ASSERT_TRUE(key) << key.error();
        ASSERT_TRUE((*key)->sign_digest(digest_of("before")));
        if (c.freeze)
            sim.freeze();
        else
            sim.kill();
        auto sig = (*key)->sign_digest(digest_of("during"));
        EXPECT_FALSE(sig) << c.name;
        // While the frozen call is out, nothing else waits on the TPM.
        auto reopened = open_tpm_key(blob(), options(std::chrono::seconds(3)));
        ASSERT_FALSE(reopened) << c.name;
        if (c.freeze) {
            EXPECT_NE(reopened.error().find("（上一次操作仍未返回）"), std::string::npos) << reopened.error();
        }
        if (c.freeze)
            sim.thaw();
        else
            ASSERT_TRUE(sim.restart());
        EXPECT_FALSE((*key)->sign_digest(digest_of("after"))) << c.name << ": the object stays refused";
        key->reset();
        // The thawed simulator answers the abandoned call; then the TPM is ours again.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Result<DeviceKeyPtr> back = fail("not tried");
        while (!(back = open_tpm_key(blob(), options())) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(back) << c.name << ": " << back.error();
        EXPECT_EQ(der_of(**back), der) << c.name;
    }
}

// What another system that took ownership of the TPM leaves: an owner
// password we do not know and, with `persist`, its own RSA storage key at the
// well-known persistent handle.
std::string take_ownership(const std::string& tcti, bool persist) {
    TSS2_TCTI_CONTEXT* t = nullptr;
    if (Tss2_TctiLdr_Initialize(tcti.c_str(), &t) != TSS2_RC_SUCCESS) return "tcti";
    ESYS_CONTEXT* e = nullptr;
    std::string problem;
    if (Esys_Initialize(&e, t, nullptr) != TSS2_RC_SUCCESS) problem = "esys";
    if (problem.empty() && persist) {
        TPM2B_SENSITIVE_CREATE sensitive{};
        TPM2B_PUBLIC tmpl{};
        auto& a = tmpl.publicArea;
        a.type = TPM2_ALG_RSA;
        a.nameAlg = TPM2_ALG_SHA256;
        a.objectAttributes = TPMA_OBJECT_RESTRICTED | TPMA_OBJECT_DECRYPT | TPMA_OBJECT_FIXEDTPM |
                             TPMA_OBJECT_FIXEDPARENT | TPMA_OBJECT_SENSITIVEDATAORIGIN | TPMA_OBJECT_USERWITHAUTH |
                             TPMA_OBJECT_NODA;
        a.parameters.rsaDetail.symmetric.algorithm = TPM2_ALG_AES;
        a.parameters.rsaDetail.symmetric.keyBits.aes = 128;
        a.parameters.rsaDetail.symmetric.mode.aes = TPM2_ALG_CFB;
        a.parameters.rsaDetail.scheme.scheme = TPM2_ALG_NULL;
        a.parameters.rsaDetail.keyBits = 2048;
        TPM2B_DATA outside{};
        TPML_PCR_SELECTION pcrs{};
        ESYS_TR srk = ESYS_TR_NONE, persisted = ESYS_TR_NONE;
        TPM2B_PUBLIC* out = nullptr;
        TPM2B_CREATION_DATA* data = nullptr;
        TPM2B_DIGEST* hash = nullptr;
        TPMT_TK_CREATION* ticket = nullptr;
        if (Esys_CreatePrimary(e, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &sensitive, &tmpl,
                               &outside, &pcrs, &srk, &out, &data, &hash, &ticket) != TSS2_RC_SUCCESS)
            problem = "create primary";
        Esys_Free(out);
        Esys_Free(data);
        Esys_Free(hash);
        Esys_Free(ticket);
        if (problem.empty() && Esys_EvictControl(e, ESYS_TR_RH_OWNER, srk, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE,
                                                 0x81000001, &persisted) != TSS2_RC_SUCCESS)
            problem = "evict control";
        if (srk != ESYS_TR_NONE) Esys_FlushContext(e, srk);
    }
    TPM2B_AUTH password{};
    password.size = 8;
    std::memcpy(password.buffer, "other-os", 8);
    if (problem.empty() &&
        Esys_HierarchyChangeAuth(e, ESYS_TR_RH_OWNER, ESYS_TR_PASSWORD, ESYS_TR_NONE, ESYS_TR_NONE, &password) !=
            TSS2_RC_SUCCESS)
        problem = "change auth";
    if (e) Esys_Finalize(&e);
    Tss2_TctiLdr_Finalize(&t);
    return problem;
}

// An owner hierarchy with a password we do not know: the key is made under
// the storage key kept at 0x81000001, and found there again; without one
// there is no TPM key; a key made before the password stays as it is.
TEST_F(TpmDeviceKeyTest, OwnerHierarchyWithAPasswordWeDoNotKnow) {
    {
        SCOPED_TRACE("persistent storage key");
        SwtpmSimulator owned;
        ASSERT_FALSE(owned.start_error()) << *owned.start_error();
        ASSERT_EQ(take_ownership(owned.tcti(), true), "");
        TempDir d("vantor-tpm-owned");
        auto key = open_tpm_key(d.path() / kBlob, {owned.tcti(), std::chrono::seconds(20)});
        ASSERT_TRUE(key) << key.error();
        const Bytes der = der_of(**key);
        auto sig = (*key)->sign_digest(digest_of("m"));
        ASSERT_TRUE(sig) << sig.error().text;
        EXPECT_TRUE(testing_support::openssl_verifies_p256(d.path() / "check", testing_support::pem_of_spki(der),
                                                           Bytes{'m'}, *sig));
        key->reset();
        EXPECT_EQ(read_bytes(d.path() / kBlob).at(3), 2) << "the blob names its parent";
        auto again = open_tpm_key(d.path() / kBlob, {owned.tcti(), std::chrono::seconds(20)});
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(der_of(**again), der);
    }
    {
        SCOPED_TRACE("no persistent storage key");
        SwtpmSimulator owned;
        ASSERT_FALSE(owned.start_error()) << *owned.start_error();
        ASSERT_EQ(take_ownership(owned.tcti(), false), "");
        TempDir d("vantor-tpm-owned");
        auto key = open_tpm_key(d.path() / kBlob, {owned.tcti(), std::chrono::seconds(20)});
        ASSERT_FALSE(key);
        EXPECT_NE(key.error().find("Esys_CreatePrimary 失败 0x"), std::string::npos) << key.error();
        EXPECT_NE(key.error().find("（所有者层级设了口令或已停用）"), std::string::npos) << key.error();
        EXPECT_FALSE(std::filesystem::exists(d.path() / kBlob));
    }
    {
        SCOPED_TRACE("key made before the password");
        const Bytes before = (open_der(), read_bytes(blob()));
        ASSERT_EQ(take_ownership(sim.tcti(), true), "");
        auto key = open_tpm_key(blob(), options());
        EXPECT_FALSE(key);
        EXPECT_EQ(read_bytes(blob()), before);
    }
}

}  // namespace
}  // namespace vantor::platform::tpm
