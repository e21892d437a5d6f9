// The software key store end to end on real files: identity shape, an
// independent check with openssl, the key-file table, a second process, and
// concurrent warm-up and identity_ensure.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "core/base64.h"
#include "core/crypto.h"
#include "core/thread.h"
#include "identity/identity_service.h"
#include "identity/key_store.h"
#include "identity/message_signing.h"
#include "identity/public_key_format.h"
#include "identity/support/key_env.h"

extern char** environ;

namespace vantor::identity {
namespace {

using testing_support::KeyEnv;
using testing_support::read_text;
using testing_support::write_text;

const std::string kFallbackLine =
    "[vantor] TPM 不可用，回退软件密钥：NCryptOpenStorageProvider 失败 0x80090029（0x80090029）—— "
    "该机器无可用 TPM 或平台加密提供程序不可用\n";
const std::string kUnusable = "软件密钥不可用：文件被换机器搬走或被篡改（DPAPI 解不开）";

Bytes pem_body(const std::string& pem) {
    std::string body;
    std::size_t pos = 0;
    while (pos < pem.size()) {
        auto nl = pem.find('\n', pos);
        auto line = pem.substr(pos, nl - pos);
        if (!line.starts_with("-----")) body += line;
        pos = nl + 1;
    }
    return base64_decode(body).value_or(Bytes{});
}

crypto::Ed25519PublicKey public_key_of(const IdentityInfo& id) {
    Bytes der = pem_body(id.pubkey_pem);
    crypto::Ed25519PublicKey pk{};
    EXPECT_EQ(der.size(), 44u);
    if (der.size() == 44) std::copy(der.begin() + 12, der.end(), pk.begin());
    return pk;
}

bool verifies(const IdentityInfo& id, const std::string& message, const std::string& sig_text) {
    auto raw = base64url_decode(sig_text);
    if (!raw || raw->size() != 64) return false;
    crypto::Ed25519Signature sig{};
    std::copy(raw->begin(), raw->end(), sig.begin());
    return crypto::ed25519_verify(public_key_of(id), as_bytes(message), sig);
}

Result<IdentityInfo> ensure_quietly(IdentityCache& cache) {
    testing::internal::CaptureStderr();
    auto r = ensure_identity(cache);
    testing::internal::GetCapturedStderr();
    return r;
}

Result<IdentityInfo> load_quietly() {
    IdentityCache cache;
    return ensure_quietly(cache);
}

std::pair<int, std::string> run_command(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    std::array<char, 512> buf;
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(SoftwareKeyStore, FirstIdentityIsSoftwareKeyInPrivateFile) {
    KeyEnv env;
    IdentityCache cache;
    testing::internal::CaptureStderr();
    auto id = ensure_identity(cache);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(err, kFallbackLine);

    EXPECT_EQ(id->backend, "software");
    EXPECT_EQ(id->key_name, "software-ed25519");
    EXPECT_TRUE(id->pubkey_pem.starts_with("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_TRUE(id->pubkey_pem.ends_with("\n-----END PUBLIC KEY-----\n"));
    const std::string body_line = id->pubkey_pem.substr(27, id->pubkey_pem.find('\n', 27) - 27);
    EXPECT_EQ(body_line.size(), 60u);
    EXPECT_EQ(id->pubkey_pem.size(), 27u + 61u + 25u);  // one body line

    const Bytes der = pem_body(id->pubkey_pem);
    EXPECT_EQ(hex_lower(std::span(der).first(12)), "302a300506032b6570032100");
    const auto digest = crypto::sha256(der);
    EXPECT_EQ(id->fp, hex_lower(std::span(digest).first(16)));
    EXPECT_EQ(id->to_json().dump(), "{\"pubkey_pem\":" + Json(id->pubkey_pem).dump() + ",\"fp\":\"" + id->fp +
                                        "\",\"backend\":\"software\",\"key_name\":\"software-ed25519\"}");

    struct stat st {};
    ASSERT_EQ(::stat(env.key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(st.st_size, 32);
    // Written through a temporary file: nothing else is left behind.
    EXPECT_EQ(env.identity_dir_entries(), std::vector<std::string>{"software.key"});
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

TEST(SoftwareKeyStore, SigningIsQuietAndCoversEveryByte) {
    KeyEnv env;
    auto id = load_quietly();
    ASSERT_TRUE(id);
    for (const std::string& message : {std::string(), std::string("  padded  "), std::string("a\0b", 3),
                                      std::string("\xF0\x9F\x94\x91 钥匙"), std::string(100000, 'x')}) {
        testing::internal::CaptureStderr();
        auto sig = sign_message_text(message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(sig) << sig.error();
        EXPECT_EQ(sig->size(), 86u);
        EXPECT_TRUE(verifies(*id, message, *sig));
        EXPECT_EQ(*sign_message_text(message), *sig);  // Ed25519 is deterministic
        if (!message.empty()) {
            EXPECT_FALSE(verifies(*id, message.substr(1), *sig));
        }
    }
}

// What identity_ensure (with an empty cache) and sign_message answer for each
// state of the key file, and whether either changes it.
struct KeyFileCase {
    const char* name;
    std::function<void(KeyEnv&)> setup;
    std::optional<std::string> sign_error;    // nullopt: signs and verifies
    std::optional<std::string> ensure_error;  // nullopt: gives an identity
    bool ensure_replaces_file;
};

std::string seed_bytes() {
    std::string s;
    for (int i = 0; i < 32; ++i) s += static_cast<char>(0xA0 + i);
    return s;
}

void make_sealed_key(KeyEnv&) { ASSERT_TRUE(load_quietly()); }

TEST(SoftwareKeyStore, KeyFileTable) {
    const std::string dir_missing = "Not a directory (os error 20)";
    const std::string is_dir = "Is a directory (os error 21)";
    const KeyFileCase cases[] = {
        {"missing", [](KeyEnv&) {}, "读不到软件密钥: No such file or directory (os error 2)", std::nullopt, true},
        {"sealed by us", make_sealed_key, std::nullopt, std::nullopt, false},
        {"raw 32-byte seed", [](KeyEnv& e) {
             std::filesystem::create_directories(e.identity_dir());
             write_text(e.key_file(), seed_bytes());
         }, std::nullopt, std::nullopt, false},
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
        {"sealed, truncated", [](KeyEnv& e) {
             make_sealed_key(e);
             write_text(e.key_file(), e.key_bytes().substr(0, 40));
         }, kUnusable, std::nullopt, true},
        {"garbage", [](KeyEnv& e) {
             std::filesystem::create_directories(e.identity_dir());
             write_text(e.key_file(), std::string(100, '\x5a'));
         }, kUnusable, std::nullopt, true},
        {"empty", [](KeyEnv& e) {
             std::filesystem::create_directories(e.identity_dir());
             write_text(e.key_file(), "");
         }, kUnusable, std::nullopt, true},
        {"33 bytes", [](KeyEnv& e) {
             std::filesystem::create_directories(e.identity_dir());
             write_text(e.key_file(), seed_bytes() + "x");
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyEnv env;
        c.setup(env);
        const bool existed = std::filesystem::is_regular_file(env.key_file());
        const std::string before = existed ? env.key_bytes() : "";
        std::optional<IdentityInfo> before_id;
        if (existed) {
            // What the file held, as a fresh load in another process would see it.
            auto seed = load_software_seed();
            if (seed) {
                auto pair = crypto::ed25519_from_seed(seed->view());
                before_id = IdentityInfo{pem_from_der(ed25519_der(pair->public_key)), "", "", ""};
            }
        }

        const std::string message = "签名 " + std::string(c.name);
        auto sig = sign_message_text(message);
        if (c.sign_error) {
            ASSERT_FALSE(sig) << *sig;
            EXPECT_EQ(sig.error(), *c.sign_error);
        } else {
            ASSERT_TRUE(sig) << sig.error();
        }
        EXPECT_EQ(std::filesystem::is_regular_file(env.key_file()), existed);
        if (existed) {
            EXPECT_EQ(env.key_bytes(), before) << "signing changed the key file";
        }

        IdentityCache cache;
        auto id = ensure_quietly(cache);
        if (c.ensure_error) {
            ASSERT_FALSE(id);
            EXPECT_EQ(id.error(), *c.ensure_error);
            EXPECT_FALSE(cache.lock().value()->has_value());
        } else {
            ASSERT_TRUE(id) << id.error();
            if (sig) {
                EXPECT_TRUE(verifies(*id, message, *sig));
            }
            if (before_id) {
                EXPECT_EQ(id->pubkey_pem == before_id->pubkey_pem, !c.ensure_replaces_file);
            }
            // Whatever was there, signing works now and matches the identity.
            auto after = sign_message_text(message);
            ASSERT_TRUE(after) << after.error();
            EXPECT_TRUE(verifies(*id, message, *after));
        }
        const bool now = std::filesystem::is_regular_file(env.key_file());
        if (c.ensure_replaces_file) {
            ASSERT_TRUE(now);
            EXPECT_NE(env.key_bytes(), before);
            EXPECT_NE(env.key_bytes().size(), 32u);
        } else if (existed) {
            EXPECT_EQ(env.key_bytes(), before);
        } else {
            EXPECT_FALSE(now);
        }
        if (std::filesystem::is_directory(env.identity_dir()) && !std::filesystem::is_directory(env.key_file())) {
            for (const auto& name : env.identity_dir_entries()) EXPECT_EQ(name, "software.key");
        }
    }
}

TEST(SoftwareKeyStore, RawSeedFileGivesItsRfc8032PublicKey) {
    KeyEnv env;
    std::filesystem::create_directories(env.identity_dir());
    Bytes seed(32);
    for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 3);
    write_text(env.key_file(), std::string(seed.begin(), seed.end()));
    auto id = load_quietly();
    ASSERT_TRUE(id);
    auto pair = crypto::ed25519_from_seed(seed);
    EXPECT_EQ(public_key_of(*id), pair->public_key);
}

TEST(SoftwareKeyStore, NoLocalAppDataUsesWorkingDirectory) {
    KeyEnv env;
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(env.root());
    unsetenv("LOCALAPPDATA");
    const char* keep[] = {"XDG_DATA_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    for (auto k : keep) {
        const char* v = getenv(k);
        saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        unsetenv(k);
    }
    auto id = load_quietly();
    std::filesystem::current_path(cwd);
    for (std::size_t i = 0; i < saved.size(); ++i)
        if (saved[i]) setenv(keep[i], saved[i]->c_str(), 1);
    ASSERT_TRUE(id) << id.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(env.root() / "vantor" / "identity" / "software.key"));
}

// Run only in a child process by SecondProcessSeesSameIdentity.
TEST(KeyStoreChild, DISABLED_WritesIdentity) {
    const char* out = getenv("VANTOR_TEST_IDENTITY_OUT");
    ASSERT_NE(out, nullptr);
    auto id = load_quietly();
    ASSERT_TRUE(id) << id.error();
    write_text(out, id->pubkey_pem + id->fp);
}

TEST(SoftwareKeyStore, SecondProcessSeesSameIdentity) {
    KeyEnv env;
    auto first = load_quietly();
    ASSERT_TRUE(first);
    const std::string key_before = env.key_bytes();

    auto out = env.root() / "child.txt";
    setenv("VANTOR_TEST_IDENTITY_OUT", out.c_str(), 1);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=KeyStoreChild.DISABLED_WritesIdentity";
    std::string also = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), also.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ), 0);
    unsetenv("VANTOR_TEST_IDENTITY_OUT");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_text(out), first->pubkey_pem + first->fp);
    EXPECT_EQ(env.key_bytes(), key_before);
}

TEST(IdentityCacheFill, InfoEmptyUntilWarmupThenEqualsEnsure) {
    KeyEnv env;
    IdentityCache cache;
    EXPECT_EQ(cached_identity(cache), std::nullopt);
    testing::internal::CaptureStderr();
    run_identity_warmup(cache);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kFallbackLine);
    auto info = cached_identity(cache);
    ASSERT_TRUE(info);
    auto ensured = ensure_identity(cache);
    ASSERT_TRUE(ensured);
    EXPECT_EQ(*info, *ensured);

    // The cache answers from then on, even when the key file changes.
    write_text(env.key_file(), seed_bytes());
    testing::internal::CaptureStderr();
    auto again = ensure_identity(cache);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *ensured);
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

TEST(IdentityCacheFill, PoisonedCache) {
    KeyEnv env;
    IdentityCache cache;
    try {
        auto slot = cache.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(cache.poisoned());
    auto id = ensure_quietly(cache);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "锁失败");
    EXPECT_EQ(cached_identity(cache), std::nullopt);
    testing::internal::CaptureStderr();
    run_identity_warmup(cache);  // must not throw or hang
    testing::internal::GetCapturedStderr();
}

// Warm-up and identity_ensure racing on a machine without a key file: one
// seed is made, and the cache, the answer and the file agree.
TEST(IdentityConcurrency, WarmupAndEnsureLeaveOneSeed) {
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        KeyEnv env;
        IdentityCache cache;
        testing::internal::CaptureStderr();
        auto warm = spawn_thread([&] { run_identity_warmup(cache); }, {.detached = false});
        ASSERT_TRUE(warm);
        std::vector<std::optional<Result<IdentityInfo>>> answers(3);
        std::vector<std::thread> callers;
        for (auto& a : answers) callers.emplace_back([&] { a = ensure_identity(cache); });
        for (auto& t : callers) t.join();
        EXPECT_TRUE(warm->join());
        testing::internal::GetCapturedStderr();

        auto cached = cached_identity(cache);
        ASSERT_TRUE(cached);
        for (auto& a : answers) {
            ASSERT_TRUE(a && *a);
            EXPECT_EQ(**a, *cached);
        }
        auto from_file = load_quietly();
        ASSERT_TRUE(from_file);
        EXPECT_EQ(*from_file, *cached);
    }
}

}  // namespace
}  // namespace vantor::identity
