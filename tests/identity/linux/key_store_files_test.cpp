// The software key store where it rests on Linux itself: the key file's mode,
// an independent check with openssl, machine-id sealing and errno texts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "identity/support/key_checks.h"
#include "support/linux/swtpm_simulator.h"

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

// What stands in place of the key file, as lstat sees it: kind and size. The
// test never reads it (it may be a FIFO or 30 GB).
std::string shape_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_mode & S_IFMT) + "/" + std::to_string(st.st_size);
}

// Runs `call` on its own thread; a call that blocks fails the test instead
// of hanging it, and `unblock` then lets it go.
template <class F>
Result<std::string> answered(F call, const std::function<void()>& unblock) {
    auto done = std::make_shared<std::promise<Result<std::string>>>();
    auto future = done->get_future();
    std::thread t([done, call] { done->set_value(call()); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the call blocked";
        unblock();
    }
    t.join();
    return future.get();
}

// Hostile things in place of the software key file, and in place of the TPM
// key blob (with a TPM there to use it): each answers at once with its text,
// from signing and from identity_ensure, and is left exactly as it was.
TEST(SoftwareKeyStore, UntrustedThingsInPlaceOfTheKeyFile) {
    const std::string not_found = "No such file or directory (os error 2)";
    const std::string is_dir = "Is a directory (os error 21)";
    const std::string blob_refused = "读不到 TPM 密钥: 不是普通文件，或大于 4096 字节";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> put;
        std::string key_error;   // as the software key file: from sign_message and identity_ensure
        std::string blob_error;  // as the TPM blob: the fallback line's reason
    } cases[] = {
        {"a FIFO", [](const std::filesystem::path& k) { ASSERT_EQ(::mkfifo(k.c_str(), 0600), 0); }, kUnusable,
         blob_refused},
        {"a symbolic link to /dev/zero",
         [](const std::filesystem::path& k) { std::filesystem::create_symlink("/dev/zero", k); }, kUnusable,
         blob_refused},
        {"a 30 GB sparse file",
         [](const std::filesystem::path& k) {
             int fd = ::open(k.c_str(), O_WRONLY | O_CREAT, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, 30LL << 30), 0);
             ::close(fd);
         },
         kUnusable, blob_refused},
        {"a directory", [](const std::filesystem::path& k) { std::filesystem::create_directory(k); },
         "读不到软件密钥: " + is_dir, "读不到 TPM 密钥: " + is_dir},
        {"a dangling symbolic link",
         [](const std::filesystem::path& k) { std::filesystem::create_symlink(k.parent_path() / "gone", k); },
         "读不到软件密钥: " + not_found, "读不到 TPM 密钥: " + not_found},
        {"a regular file past the size cap",
         [](const std::filesystem::path& k) { write_text(k, std::string(4097, 'k')); }, kUnusable, blob_refused},
    };
    testing_support::SwtpmSimulator sim;
    ASSERT_FALSE(sim.start_error()) << *sim.start_error();
    for (const bool blob : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (blob ? " as the TPM blob" : " as the software key file"));
            KeyEnv env;
            std::optional<testing_support::ScopedEnv> tpm;
            if (blob) tpm.emplace("VANTOR_TPM_TCTI", sim.tcti());
            const auto target = blob ? env.identity_dir() / "vantor-device-p256.tpmkey" : env.key_file();
            std::filesystem::create_directories(env.identity_dir());
            c.put(target);
            const std::string before = shape_of(target);
            // A blocked open of the FIFO is released by a writer.
            auto unblock = [&] { ::close(::open(target.c_str(), O_WRONLY | O_NONBLOCK)); };

            // Signing never makes a key: with the blob unusable and no software key, it has none.
            auto sig = answered([] { return sign_message_text("m"); }, unblock);
            ASSERT_FALSE(sig);
            EXPECT_EQ(sig.error(), blob ? "读不到软件密钥: " + not_found : c.key_error);
            std::string err;
            auto id = answered(
                [&err] {
                    testing::internal::CaptureStderr();
                    IdentityCache cache;
                    auto r = ensure_identity(cache);
                    err = testing::internal::GetCapturedStderr();
                    return r ? Result<std::string>(r->backend) : fail(r.error());
                },
                unblock);
            EXPECT_EQ(shape_of(target), before) << "what was there was changed";
            if (blob) {
                // The software key stands in, and the line says why.
                ASSERT_TRUE(id) << id.error();
                EXPECT_EQ(*id, "software");
                EXPECT_EQ(err, "[vantor] TPM 不可用，回退软件密钥：" + c.blob_error + "\n");
                EXPECT_EQ(env.identity_dir_entries().size(), 2u);
                EXPECT_TRUE(env.key_exists());
            } else {
                ASSERT_FALSE(id) << "identity " << *id;
                EXPECT_EQ(id.error(), c.key_error);
                EXPECT_EQ(env.identity_dir_entries(), std::vector<std::string>{"software.key"});
            }
        }
    }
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
