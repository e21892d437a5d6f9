// The software key file replaced, damaged or removed while the program runs.
// The running identity stays what it was; every signature is made with the
// key file as it is at that moment, or fails with the store's own text and
// leaves the file alone; the next run recovers as the store's rules say.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "commands/command_table.h"
#include "identity/support/key_env.h"
#include "shell/support/fault_env.h"
#include "support/linux/swtpm_simulator.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using faults::invoke;
using faults::read_bytes;

const std::string kUnusable = "软件密钥不可用：文件被换机器搬走或被篡改（DPAPI 解不开）";

std::vector<std::uint8_t> seed_of(std::uint8_t first) {
    std::vector<std::uint8_t> s(32);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(first + i);
    return s;
}
std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

Json ensure(commands::CommandContext& ctx) {
    ::testing::internal::CaptureStderr();
    auto r = invoke(ctx, "identity_ensure");
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Json();
}

enum class Next { same_key_as_file, new_key, refused };

struct Replacement {
    const char* name;
    void (*apply)(const fs::path& key);
    const char* sign_error;  // nullptr: signs with the seed now in the file
    Next next_run;
};

const auto kRawSeed = seed_of(100);

const Replacement kReplacements[] = {
    {"another raw seed, renamed over it",
     [](const fs::path& k) { faults::replace_atomically(k, text_of(kRawSeed)); }, nullptr, Next::same_key_as_file},
    {"33 bytes of garbage", [](const fs::path& k) { faults::write_bytes(k, std::string(33, 'g')); },
     kUnusable.c_str(), Next::new_key},
    {"truncated to nothing", [](const fs::path& k) { faults::write_bytes(k, ""); }, kUnusable.c_str(), Next::new_key},
    {"removed", [](const fs::path& k) { fs::remove(k); }, "读不到软件密钥: No such file or directory (os error 2)",
     Next::new_key},
    {"a directory in its place",
     [](const fs::path& k) {
         fs::remove(k);
         fs::create_directory(k);
     },
     "读不到软件密钥: Is a directory (os error 21)", Next::refused},
};

TEST(KeyFileFault, ReplacedWhileRunning) {
    for (const auto& r : kReplacements) {
        SCOPED_TRACE(r.name);
        testing_support::KeyEnv env;
        AppState state;
        commands::CommandContext ctx{.state = &state};
        const Json first = ensure(ctx);
        const auto first_key = faults::public_key_of(first["pubkey_pem"]);

        r.apply(env.key_file());
        const bool was_dir = fs::is_directory(env.key_file());
        const std::string left = was_dir ? "" : read_bytes(env.key_file());
        const bool existed = fs::exists(env.key_file());

        // The running identity does not change under the program's feet.
        EXPECT_EQ(ensure(ctx), first);
        EXPECT_EQ(*invoke(ctx, "identity_info"), first);

        auto sig = invoke(ctx, "sign_message", {{"message", "after replacement"}});
        if (r.sign_error) {
            ASSERT_FALSE(sig);
            EXPECT_EQ(sig.error(), r.sign_error);
        } else {
            ASSERT_TRUE(sig) << sig.error();
            EXPECT_TRUE(faults::verifies(faults::public_key_of_seed(kRawSeed), "after replacement", *sig));
            EXPECT_FALSE(faults::verifies(first_key, "after replacement", *sig));
        }
        // Signing never writes the key file.
        EXPECT_EQ(fs::exists(env.key_file()), existed);
        if (existed && !was_dir) {
            EXPECT_EQ(read_bytes(env.key_file()), left);
        }

        // The next run.
        AppState next_state;
        commands::CommandContext next{.state = &next_state};
        ::testing::internal::CaptureStderr();
        auto again = invoke(next, "identity_ensure");
        ::testing::internal::GetCapturedStderr();
        switch (r.next_run) {
            case Next::same_key_as_file:
                ASSERT_TRUE(again) << again.error();
                EXPECT_EQ(faults::public_key_of((*again)["pubkey_pem"]), faults::public_key_of_seed(kRawSeed));
                EXPECT_EQ(read_bytes(env.key_file()), text_of(kRawSeed)) << "a raw seed file is read, never rewritten";
                break;
            case Next::new_key:
                ASSERT_TRUE(again) << again.error();
                EXPECT_NE(*again, first);
                EXPECT_NE(read_bytes(env.key_file()).size(), 32u) << "the new key is written sealed";
                break;
            case Next::refused:
                ASSERT_FALSE(again);
                EXPECT_EQ(again.error(), r.sign_error);
                EXPECT_TRUE(fs::is_directory(env.key_file())) << "what cannot be read is never replaced";
                break;
        }
    }
}

// Signers on several threads while another program keeps swapping the key
// file between two seeds. Renamed into place, every signature is made with
// one whole key; rewritten in place, a reader may catch the file half
// written, and then the answer is the store's text, never anything else.
TEST(KeyFileFault, SignersRacingReplacement) {
    for (bool atomic : {true, false}) {
        SCOPED_TRACE(atomic ? "renamed into place" : "rewritten in place");
        testing_support::KeyEnv env;
        AppState state;
        commands::CommandContext ctx{.state = &state};
        ensure(ctx);
        const auto a = seed_of(1), b = seed_of(2);
        const auto key_a = faults::public_key_of_seed(a), key_b = faults::public_key_of_seed(b);
        faults::replace_atomically(env.key_file(), text_of(a));

        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            for (int i = 0; !stop; ++i) {
                const auto& s = i % 2 ? a : b;
                if (atomic) faults::replace_atomically(env.key_file(), text_of(s));
                else faults::write_bytes(env.key_file(), text_of(s));
            }
        });
        constexpr int kThreads = 4, kEach = 100;
        std::atomic<int> by_a{0}, by_b{0}, unusable{0}, other{0};
        std::vector<std::thread> signers;
        for (int t = 0; t < kThreads; ++t)
            signers.emplace_back([&, t] {
                commands::CommandContext own{.state = &state};
                for (int i = 0; i < kEach; ++i) {
                    std::string msg = "m";
                    msg += std::to_string(t) + "-" + std::to_string(i);
                    auto sig = invoke(own, "sign_message", {{"message", msg}});
                    if (sig && faults::verifies(key_a, msg, *sig)) ++by_a;
                    else if (sig && faults::verifies(key_b, msg, *sig)) ++by_b;
                    else if (!sig && sig.error() == kUnusable) ++unusable;
                    else ++other;
                }
            });
        for (auto& s : signers) s.join();
        stop = true;
        swapper.join();

        EXPECT_EQ(other, 0);
        EXPECT_EQ(by_a + by_b + unusable, kThreads * kEach);
        if (atomic) {
            EXPECT_EQ(unusable, 0);
        }
    }
}

// The TPM key blob through the commands, with a TPM to use it: signing never
// makes the key, nor replaces a blob damaged while the program runs (it then
// fails with its reason); the next run makes a new key and keeps the damaged
// blob beside it.
TEST(KeyFileFault, TpmBlobDamagedWhileRunning) {
    testing_support::SwtpmSimulator sim;
    ASSERT_FALSE(sim.start_error()) << *sim.start_error();
    testing_support::KeyEnv env;
    testing_support::ScopedEnv tcti("VANTOR_TPM_TCTI", sim.tcti());
    const fs::path blob = env.identity_dir() / "vantor-device-p256.tpmkey";
    AppState state;
    commands::CommandContext ctx{.state = &state};

    auto early = invoke(ctx, "sign_message", {{"message", "before any identity"}});
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "读不到软件密钥: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(blob)) << "signing made the key";

    const Json first = ensure(ctx);
    EXPECT_EQ(first["backend"], "tpm");
    ASSERT_TRUE(invoke(ctx, "sign_message", {{"message", "m"}}));
    const std::string good = read_bytes(blob);

    const std::string damaged = good.substr(0, good.size() - 1);
    faults::replace_atomically(blob, damaged);
    auto sig = invoke(ctx, "sign_message", {{"message", "after damage"}});
    ASSERT_FALSE(sig);
    EXPECT_EQ(sig.error(), "TPM 签名失败：TPM 密钥文件已损坏或不属于本机 TPM");
    EXPECT_EQ(read_bytes(blob), damaged);
    EXPECT_EQ(env.identity_dir_entries(), std::vector<std::string>{"vantor-device-p256.tpmkey"});

    AppState next_state;
    commands::CommandContext next{.state = &next_state};
    const Json again = ensure(next);
    EXPECT_EQ(again["backend"], "tpm");
    EXPECT_NE(again, first);
    auto names = env.identity_dir_entries();
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("vantor-device-p256.tpmkey.damaged-")) << names[1];
    EXPECT_EQ(read_bytes(env.identity_dir() / names[1]), damaged);
}

}  // namespace
}  // namespace vantor
