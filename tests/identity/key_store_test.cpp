// The software key store end to end on real files: identity shape, the
// key-file table, a second process, the identity cache, and concurrent
// warm-up and identity_ensure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>

#include "core/thread.h"
#include "identity/support/key_checks.h"
#include "support/test_env.h"

namespace vantor::identity {
namespace {

using namespace key_checks;

// Covers the shape of a newly made identity: the text of the PEM, the DER bytes inside it, the
// fingerprint taken from them, the JSON form and what is left on disk.
TEST(SoftwareKeyStore, FirstIdentityIsSoftwareKeyInPrivateFile) {
    KeyEnv env;
    IdentityCache cache;
    testing::internal::CaptureStderr();
    auto id = ensure_identity(cache);
    // The capture is closed before the first ASSERT. An ASSERT returns from the test, and gtest
    // allows one open stderr capture at a time, so one left open would abort the next test that
    // starts its own.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(id) << id.error();
    expect_fallback_line(err);

    EXPECT_EQ(id->backend, "software");
    EXPECT_EQ(id->key_name, "software-ed25519");
    EXPECT_TRUE(id->pubkey_pem.starts_with("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_TRUE(id->pubkey_pem.ends_with("\n-----END PUBLIC KEY-----\n"));
    // 27 is the length of the BEGIN line with its newline. The DER holds 12 bytes of header and 32
    // of key, and 44 bytes make 15 base64 groups of 4, hence 60 characters. With newlines the
    // sizes are 27, 61 and 25.
    const std::string body_line = id->pubkey_pem.substr(27, id->pubkey_pem.find('\n', 27) - 27);
    EXPECT_EQ(body_line.size(), 60u);
    EXPECT_EQ(id->pubkey_pem.size(), 27u + 61u + 25u);  // one body line

    const Bytes der = pem_body(id->pubkey_pem);
    // These 12 bytes are the fixed DER header of an Ed25519 public key; the 32 key bytes follow
    // it.
    EXPECT_EQ(hex_lower(std::span(der).first(12)), "302a300506032b6570032100");
    const auto digest = crypto::sha256(der);
    // The fingerprint is the first 16 bytes of the SHA-256 over the DER, not over the PEM text,
    // and so has 32 hex digits.
    EXPECT_EQ(id->fp, hex_lower(std::span(digest).first(16)));
    // Comparing the dumped text also fixes the order of the members. The PEM goes through Json so
    // that its newlines are escaped as they are in the full object.
    EXPECT_EQ(id->to_json().dump(), "{\"pubkey_pem\":" + Json(id->pubkey_pem).dump() + ",\"fp\":\"" + id->fp +
                                        "\",\"backend\":\"software\",\"key_name\":\"software-ed25519\"}");

    // A file of exactly 32 bytes is read as a raw seed, so a key written by the store must have
    // another size.
    EXPECT_NE(env.key_bytes().size(), 32u);
    // Written through a temporary file: nothing else is left behind.
    EXPECT_EQ(env.identity_dir_entries(), std::vector<std::string>{"software.key"});
}

TEST(SoftwareKeyStore, SigningIsQuietAndCoversEveryByte) {
    KeyEnv env;
    auto id = load_quietly();
    ASSERT_TRUE(id);
    // The lengths passed for the strings with a NUL or a repeated character matter: built from
    // "a\0b" alone, a std::string would end at the NUL and hold one byte.
    for (const std::string& message : {std::string(), std::string("  padded  "), std::string("a\0b", 3),
                                      std::string("\xF0\x9F\x94\x91 钥匙"), std::string(100000, 'x')}) {
        testing::internal::CaptureStderr();
        auto sig = sign_message_text(message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(sig) << sig.error();
        // A signature has 64 bytes, or 512 bits. At 6 bits a character that takes 86 characters of
        // base64url without padding.
        EXPECT_EQ(sig->size(), 86u);
        EXPECT_TRUE(verifies(*id, message, *sig));
        EXPECT_EQ(*sign_message_text(message), *sig);  // Ed25519 is deterministic
        // An empty message has no first byte to drop, and substr(1) on it would throw. For the
        // padded text this drops a leading space, so a signer that trimmed its input would be
        // caught.
        if (!message.empty()) {
            EXPECT_FALSE(verifies(*id, message.substr(1), *sig));
        }
    }
}

TEST(SoftwareKeyStore, KeyFileTable) {
    // The function in each row brings the key file into its starting state; the "missing" row
    // leaves everything as it is. check_key_file_case then applies the same checks to every row.
    const KeyFileCase cases[] = {
        {"missing", [](KeyEnv&) {}, "读不到软件密钥: " + testing_support::file_not_found_text(), std::nullopt, true},
        {"sealed by us", make_sealed_key, std::nullopt, std::nullopt, false},
        {"raw 32-byte seed", [](KeyEnv& e) {
             std::filesystem::create_directories(e.identity_dir());
             write_text(e.key_file(), seed_bytes());
         }, std::nullopt, std::nullopt, false},
        // Inside the sealed data and its check value, which every sealing covers.
        {"sealed, check value altered", [](KeyEnv& e) {
             make_sealed_key(e);
             std::string b = e.key_bytes();
             // XOR with a nonzero value always changes the byte, whatever the sealing put there.
             b[b.size() - 5] ^= 0x5A;
             write_text(e.key_file(), b);
         }, kUnusable, std::nullopt, true},
        {"sealed, truncated", [](KeyEnv& e) {
             make_sealed_key(e);
             // The cut is at 40 bytes, not 32, because 32 bytes would have the length of a raw
             // seed.
             write_text(e.key_file(), e.key_bytes().substr(0, 40));
         }, kUnusable, std::nullopt, true},
        {"garbage", [](KeyEnv& e) {
             std::filesystem::create_directories(e.identity_dir());
             write_text(e.key_file(), std::string(100, '\x5a'));
         }, kUnusable, std::nullopt, true},
        {"empty", [](KeyEnv& e) {
             std::filesystem::create_directories(e.identity_dir());
             // An empty file is present, so it must give the unusable text and not the
             // file-not-found text of the "missing" row.
             write_text(e.key_file(), "");
         }, kUnusable, std::nullopt, true},
        {"33 bytes", [](KeyEnv& e) {
             std::filesystem::create_directories(e.identity_dir());
             write_text(e.key_file(), seed_bytes() + "x");
         }, kUnusable, std::nullopt, true},
    };
    for (const auto& c : cases) check_key_file_case(c);
}

TEST(SoftwareKeyStore, RawSeedFileGivesItsRfc8032PublicKey) {
    KeyEnv env;
    std::filesystem::create_directories(env.identity_dir());
    Bytes seed(32);
    // The largest value is 31 * 7 + 3 = 220, so the cast loses nothing and all 32 bytes differ. A
    // seed read in the wrong order would give another key.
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
    // The optional is declared outside the block so that the result outlives the environment
    // changes, which are needed only during the load.
    std::optional<Result<IdentityInfo>> id;
    {
        testing_support::ScopedEnv no_appdata("LOCALAPPDATA", std::nullopt);
        testing_support::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
        testing_support::ScopedEnv no_home("HOME", std::nullopt);
        id = load_quietly();
    }
    // The working directory belongs to the whole process, so it is put back before the ASSERT
    // below can return from the test.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(*id) << id->error();
    EXPECT_TRUE(std::filesystem::is_regular_file(env.root() / "vantor" / "identity" / "software.key"));
}

// Run only in a child process by SecondProcessSeesSameIdentity.
TEST(KeyStoreChild, DISABLED_WritesIdentity) {
    auto out = testing_support::get_env("VANTOR_TEST_IDENTITY_OUT");
    ASSERT_TRUE(out);
    auto id = load_quietly();
    ASSERT_TRUE(id) << id.error();
    // The parent compares the file with the PEM and the fingerprint joined in this same order.
    write_text(testing_support::utf8_path(*out), id->pubkey_pem + id->fp);
}

// Run only in child processes by RacingStartsMakeOneIdentity: waits for the
// start signal, then prints the identity it got.
TEST(KeyStoreChild, DISABLED_RacesForIdentity) {
    auto dir = testing_support::get_env("VANTOR_TEST_RACE_DIR");
    ASSERT_TRUE(dir);
    const auto race = testing_support::utf8_path(*dir);
    // The random suffix gives each child its own file. If both used one name, the parent would
    // count one file and go on waiting for the second.
    write_text(race / ("ready-" + std::to_string(std::random_device{}())), "");
    while (!std::filesystem::exists(race / "go")) std::this_thread::yield();
    auto id = load_quietly();
    ASSERT_TRUE(id) << id.error();
    // The prefix lets the parent find the fingerprint among the other lines gtest prints to the
    // same output.
    std::printf("fp=%s\n", id->fp.c_str());
}

// Starts racing on an empty identity directory, in two processes and in the
// threads of one (warm-up against identity_ensure), end with one identity:
// the first writer's.
TEST(SoftwareKeyStore, RacingStartsMakeOneIdentity) {
    const int rounds = platform::current_os() == platform::Os::linux ? 40 : 8;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        KeyEnv env;
        const auto race = env.root() / "race";
        std::filesystem::create_directories(race);
        // Set before the threads start and kept until after they are joined, because the children
        // get the directory through their environment.
        testing_support::ScopedEnv pass("VANTOR_TEST_RACE_DIR", testing_support::utf8_of(race));
        testing_support::ChildRun runs[2];
        std::thread children[2];
        // Each child needs a thread of its own: it cannot finish until this test writes "go", so
        // running it here would wait forever. Each thread writes only its own element of runs,
        // which is read after the joins.
        for (int i = 0; i < 2; ++i)
            children[i] = std::thread([&runs, i] {
                runs[i] = testing_support::run_this_program(
                    {"--gtest_filter=KeyStoreChild.DISABLED_RacesForIdentity", "--gtest_also_run_disabled_tests"});
            });
        // Both are up before either may start.
        auto ready = [&] {
            int n = 0;
            std::error_code ec;
            // If the directory cannot be opened, the error code makes this an end iterator, the
            // count stays 0 and the caller polls again.
            for (auto& e : std::filesystem::directory_iterator(race, ec)) n += e.path().filename().string().starts_with("ready-");
            return n;
        };
        while (ready() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        write_text(race / "go", "");
        for (auto& t : children) t.join();

        std::string fps[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_FALSE(runs[i].start_error) << *runs[i].start_error;
            const auto at = runs[i].out.find("fp=");
            ASSERT_NE(at, std::string::npos) << runs[i].out << runs[i].err;
            // Skips the three characters of "fp=" and takes the 32 hex digits of a 16-byte
            // fingerprint.
            fps[i] = runs[i].out.substr(at + 3, 32);
        }
        EXPECT_EQ(fps[0], fps[1]);
        // Loads once more after both children have ended, so a child whose key was later
        // overwritten by the other is noticed even if each run looked fine by itself.
        auto after = load_quietly();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->fp, fps[0]) << "the key file holds another key than the one reported";
        EXPECT_EQ(env.identity_dir_entries(), std::vector<std::string>{"software.key"});
    }

    // The second half races threads inside one process. They call load_or_create_identity
    // directly, with no IdentityCache between them, so the agreement has to come from that
    // function and the file.
    KeyEnv env;
    constexpr int kThreads = 8;
    std::vector<std::string> fps(kThreads);
    std::vector<std::thread> threads;
    // Stderr capture covers the whole process, so one capture is opened before the first thread
    // and closed after the last join.
    testing::internal::CaptureStderr();
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&fps, i] {
            auto id = load_or_create_identity();
            fps[i] = id ? id->fp : "error: " + id.error();
        });
    for (auto& t : threads) t.join();
    testing::internal::GetCapturedStderr();
    for (const auto& fp : fps) EXPECT_EQ(fp, fps[0]);
    // Equal entries alone would also pass if every thread got the same error text; the length of
    // 32 tells a fingerprint from that.
    EXPECT_EQ(fps[0].size(), 32u);
    auto after = load_quietly();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->fp, fps[0]);
}

// Temporary files left by a run killed while writing the key: they never
// block a new key, and old ones go; a fresh one may be another start's
// write in progress and stays.
TEST(SoftwareKeyStore, LeftOverTemporaryFiles) {
    KeyEnv env;
    std::filesystem::create_directories(env.identity_dir());
    const auto old_one = env.identity_dir() / "software.key.tmp-4242-0";
    const auto fresh = env.identity_dir() / "software.key.tmp-0123456789abcdef";
    write_text(old_one, "half a key");
    write_text(fresh, "a key being written");
    // Age is what tells the two files apart: this one is set back an hour, while the other keeps
    // the time at which it was just written.
    std::filesystem::last_write_time(old_one, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    auto id = load_quietly();
    ASSERT_TRUE(id) << id.error();
    EXPECT_FALSE(std::filesystem::exists(old_one));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    auto names = env.identity_dir_entries();
    // Directory order is unspecified, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"software.key", "software.key.tmp-0123456789abcdef"}));
}

TEST(SoftwareKeyStore, SecondProcessSeesSameIdentity) {
    KeyEnv env;
    auto first = load_quietly();
    ASSERT_TRUE(first);
    const std::string key_before = env.key_bytes();

    auto out = env.root() / "child.txt";
    testing_support::ChildRun child;
    {
        testing_support::ScopedEnv pass("VANTOR_TEST_IDENTITY_OUT", testing_support::utf8_of(out));
        child = testing_support::run_this_program(
            {"--gtest_filter=KeyStoreChild.DISABLED_WritesIdentity", "--gtest_also_run_disabled_tests"});
    }
    ASSERT_FALSE(child.start_error) << *child.start_error;
    // gtest also succeeds when a filter matches nothing, so the count of 1 is what proves that the
    // child test ran.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out << child.err;
    EXPECT_EQ(read_text(out), first->pubkey_pem + first->fp);
    // The second process must only read the key: sealing the same seed again could change these
    // bytes even with the same identity.
    EXPECT_EQ(env.key_bytes(), key_before);
}

TEST(IdentityCacheFill, InfoEmptyUntilWarmupThenEqualsEnsure) {
    KeyEnv env;
    IdentityCache cache;
    // Looking into the cache must not create an identity; only the warm-up or ensure_identity
    // fills it.
    EXPECT_EQ(cached_identity(cache), std::nullopt);
    testing::internal::CaptureStderr();
    run_identity_warmup(cache);
    expect_fallback_line(testing::internal::GetCapturedStderr());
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
    // seed_bytes is accepted as a key file, so a second read of the file would succeed, but with
    // another identity, and fail here.
    EXPECT_EQ(*again, *ensured);
}

TEST(IdentityCacheFill, PoisonedCache) {
    KeyEnv env;
    IdentityCache cache;
    try {
        auto slot = cache.lock();
        // The exception leaves the block while slot still holds the lock, and that is what poisons
        // the cache.
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(cache.poisoned());
    auto id = ensure_quietly(cache);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "锁失败");
    // A poisoned cache reads as empty here, while ensure_identity reports the failed lock as an
    // error.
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
        // The thread is not detached because its lambda refers to cache, a local of this round; it
        // is joined below before cache goes away.
        auto warm = spawn_thread([&] { run_identity_warmup(cache); }, {.detached = false});
        ASSERT_TRUE(warm);
        std::vector<std::optional<Result<IdentityInfo>>> answers(3);
        std::vector<std::thread> callers;
        // Each thread writes through a reference to its own element. The vector gets its full size
        // beforehand and never grows, so these references stay valid.
        for (auto& a : answers) callers.emplace_back([&] { a = ensure_identity(cache); });
        for (auto& t : callers) t.join();
        EXPECT_TRUE(warm->join());
        testing::internal::GetCapturedStderr();

        auto cached = cached_identity(cache);
        ASSERT_TRUE(cached);
        for (auto& a : answers) {
            // Two layers are checked: the optional shows that the thread stored an answer, and the
            // Result inside it that the answer is an identity.
            ASSERT_TRUE(a && *a);
            EXPECT_EQ(**a, *cached);
        }
        // load_quietly takes no cache, so comparing its answer shows that the cached identity is
        // also the one on disk.
        auto from_file = load_quietly();
        ASSERT_TRUE(from_file);
        EXPECT_EQ(*from_file, *cached);
    }
}

}  // namespace
}  // namespace vantor::identity
