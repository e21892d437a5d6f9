// The software key store where it rests on Linux itself: the key file's mode,
// an independent check with openssl, machine-id sealing and errno texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "identity/support/key_checks.h"

namespace vantor::identity {
namespace {

using namespace key_checks;

std::pair<int, std::string> run_command(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(SoftwareKeyStore, KeyFileIsOwnerOnly) {
    KeyEnv env;
    ASSERT_TRUE(load_quietly());
    struct stat st {};
    ASSERT_EQ(::stat(env.key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(st.st_size, 32);
}

TEST(SoftwareKeyStore, OpensslAcceptsKeyAndSignatureOfChineseText) {
    KeyEnv env;
    auto id = load_quietly();
    ASSERT_TRUE(id) << id.error();
    const std::string message = "GET|/api/gads/ads?q=广告情报|e3b0c442|1760000000000|随机数|设备-001";
    auto sig = sign_message_text(message);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->size(), 86u);
    EXPECT_EQ(sig->find_first_of("=+/\n"), std::string::npos);

    auto pem = env.root() / "pub.pem", msg = env.root() / "msg.txt", sigf = env.root() / "msg.sig";
    write_text(pem, id->pubkey_pem);
    write_text(msg, message);
    auto raw = base64url_decode(*sig);
    ASSERT_TRUE(raw);
    write_text(sigf, std::string(raw->begin(), raw->end()));

    auto [rc1, text] = run_command("openssl pkey -pubin -in " + pem.string() + " -noout -text");
    EXPECT_EQ(rc1, 0) << text;
    EXPECT_NE(text.find("ED25519"), std::string::npos) << text;
    auto [rc2, verdict] = run_command("openssl pkeyutl -verify -pubin -inkey " + pem.string() + " -rawin -in " +
                                      msg.string() + " -sigfile " + sigf.string());
    EXPECT_EQ(rc2, 0) << verdict;
    EXPECT_NE(verdict.find("Signature Verified Successfully"), std::string::npos) << verdict;

    // A signature over a different text does not pass the same check.
    write_text(msg, message + " ");
    auto [rc3, refused] = run_command("openssl pkeyutl -verify -pubin -inkey " + pem.string() + " -rawin -in " +
                                      msg.string() + " -sigfile " + sigf.string());
    EXPECT_NE(rc3, 0) << refused;
}

// The rows that rest on Linux itself: sealing bound to /etc/machine-id and
// covering every byte, and errno texts.
TEST(SoftwareKeyStore, KeyFileTableOnLinux) {
    const std::string dir_missing = "Not a directory (os error 20)";
    const std::string is_dir = "Is a directory (os error 21)";
    const KeyFileCase cases[] = {
        {"sealed on another machine", [](KeyEnv& e) {
             e.set_machine("machine-b");
             make_sealed_key(e);
             e.set_machine("machine-a");
         }, kUnusable, std::nullopt, true},
        {"sealed, one byte altered", [](KeyEnv& e) {
             make_sealed_key(e);
             std::string b = e.key_bytes();
             b[b.size() / 2] ^= 0x01;
             write_text(e.key_file(), b);
         }, kUnusable, std::nullopt, true},
        {"identity directory is a file", [](KeyEnv& e) {
             std::filesystem::create_directories(e.identity_dir().parent_path());
             write_text(e.identity_dir(), "not a directory");
         }, "读不到软件密钥: " + dir_missing, "写密钥失败: " + dir_missing, false},
        // Present but unreadable: reported, never replaced by a new seed.
        {"key file is a directory", [](KeyEnv& e) { std::filesystem::create_directories(e.key_file()); },
         "读不到软件密钥: " + is_dir, "读不到软件密钥: " + is_dir, false},
        {"no machine id, no key", [](KeyEnv& e) { e.no_machine_id(); },
         "读不到软件密钥: No such file or directory (os error 2)",
         "DPAPI 失败：密文与本机不匹配（换机器后解不开，属预期行为）", false},
        {"no machine id, raw seed", [](KeyEnv& e) {
             e.no_machine_id();
             std::filesystem::create_directories(e.identity_dir());
             write_text(e.key_file(), seed_bytes());
         }, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) check_key_file_case(c);
}

TEST(IdentityCacheFill, FailedWarmupLeavesCacheEmptyAndEnsureRetries) {
    KeyEnv env;
    env.no_machine_id();
    IdentityCache cache;
    testing::internal::CaptureStderr();
    run_identity_warmup(cache);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cached_identity(cache), std::nullopt);
    EXPECT_FALSE(env.key_exists());

    env.set_machine("machine-a");
    auto id = ensure_quietly(cache);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(cached_identity(cache), *id);
}

}  // namespace
}  // namespace vantor::identity
