// Storage faults under the data directory: not writable (a file in its place,
// a read-only file system) and a full disk. Client log entries are lost
// silently, start-up goes on, the identity commands answer with the system's
// text, nothing already written is lost, and everything works again once the
// fault is gone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "commands/command_table.h"
#include "identity/support/key_env.h"
#include "shell/client_log.h"
#include "shell/run.h"
#include "shell/support/fault_env.h"
#include "webview/window.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using faults::invoke;
using faults::read_bytes;

const std::string kWriteFailed = "写密钥失败: ";
const std::string kReadFailed = "读不到软件密钥: ";

std::vector<std::string> files_under(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// With nowhere to write: identity_ensure gives the write text with the
// system's reason, the cache stays empty, signing finds no usable key.
void expect_identity_refused(commands::CommandContext& ctx, const std::string& os_reason,
                             const std::string& sign_error = kReadFailed) {
    ::testing::internal::CaptureStderr();
    auto ensured = invoke(ctx, "identity_ensure");
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(ensured);
    EXPECT_EQ(ensured.error(), kWriteFailed + os_reason);
    auto info = invoke(ctx, "identity_info");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->is_null());
    auto sig = invoke(ctx, "sign_message", {{"message", "m"}});
    ASSERT_FALSE(sig);
    EXPECT_TRUE(sig.error().starts_with(sign_error)) << sig.error();
}

// Once the fault is gone the same run recovers: a key, a signature under it.
void expect_identity_recovers(commands::CommandContext& ctx) {
    ::testing::internal::CaptureStderr();
    auto ensured = invoke(ctx, "identity_ensure");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ensured) << ensured.error();
    auto sig = invoke(ctx, "sign_message", {{"message", "after"}});
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_TRUE(faults::verifies(faults::public_key_of((*ensured)["pubkey_pem"]), "after", *sig));
}

TEST(StorageFault, DataDirectoryReplacedByAFile) {
    testing_support::KeyEnv env;
    fs::path base = env.root() / "appdata";
    faults::write_bytes(base, "not a directory");
    AppState state;
    commands::CommandContext ctx{.state = &state};

    shell::append_log_line("lost");
    EXPECT_EQ(read_bytes(base), "not a directory");
    expect_identity_refused(ctx, "Not a directory (os error 20)");
    EXPECT_EQ(read_bytes(base), "not a directory");

    fs::remove(base);
    expect_identity_recovers(ctx);
}

TEST(StorageFault, ReadOnlyFileSystem) {
    testing_support::KeyEnv env;
    fs::path base = env.root() / "appdata";
    faults::TmpfsMount disk(base, "size=1m");
    if (!disk.ok()) GTEST_SKIP() << disk.reason();
    // An earlier run left the log and the identity directory, but no key.
    shell::append_log_line("written before");
    fs::create_directories(base / "vantor" / "identity");
    const std::string log_before = read_bytes(shell::client_log_path());
    ASSERT_TRUE(disk.remount("size=1m", MS_RDONLY));

    AppState state;
    commands::CommandContext ctx{.state = &state};
    shell::append_log_line("lost");
    EXPECT_EQ(read_bytes(base / "vantor" / "client.log"), log_before);
    expect_identity_refused(ctx, "Read-only file system (os error 30)");

    ASSERT_TRUE(disk.remount("size=1m"));
    expect_identity_recovers(ctx);
    shell::append_log_line("written after");
    std::string log_after = read_bytes(base / "vantor" / "client.log");
    EXPECT_TRUE(log_after.starts_with(log_before));
    EXPECT_TRUE(log_after.ends_with(" written after\n"));
}

// The whole start-up in a child process: true when the page loaded.
bool program_starts() {
    pid_t pid = ::fork();
    if (pid == 0) {
        shell::RunOptions options;
        options.on_page_loaded = [](webview::Window&) {
            std::fflush(nullptr);
            std::_Exit(0);
        };
        shell::run(options);
        std::_Exit(3);
    }
    for (int i = 0; i < 1200; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

TEST(StorageFault, FullDisk) {
    testing_support::KeyEnv env;
    fs::path disk_dir = env.root() / "disk";
    faults::TmpfsMount disk(disk_dir, "size=256k");
    if (!disk.ok()) GTEST_SKIP() << disk.reason();

    // Before the disk fills: one run with a key and a log, one data directory
    // holding a damaged key file.
    ::setenv("LOCALAPPDATA", (disk_dir / "kept").c_str(), 1);
    shell::append_log_line("=== app start ===");
    AppState first;
    commands::CommandContext first_ctx{.state = &first};
    ::testing::internal::CaptureStderr();
    auto identity = invoke(first_ctx, "identity_ensure");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(identity) << identity.error();
    const fs::path kept_key = disk_dir / "kept" / "vantor" / "identity" / "software.key";
    const fs::path kept_log = disk_dir / "kept" / "vantor" / "client.log";
    const std::string key_bytes = read_bytes(kept_key);
    // Earlier runs' entries up to a whole page, so that no slack is left at
    // the end of the file for a new entry to slip into.
    std::string log_bytes = read_bytes(kept_log);
    while (log_bytes.size() % 4096 != 0) {
        std::size_t room = 4096 - log_bytes.size() % 4096;
        log_bytes += room >= 20 ? "1700000000000 " + std::string(std::min<std::size_t>(room, 60) - 15, '.') + "\n"
                                : std::string(room - 1, '.') + "\n";
    }
    faults::write_bytes(kept_log, log_bytes);

    const fs::path damaged_dir = disk_dir / "damaged" / "vantor" / "identity";
    fs::create_directories(damaged_dir);
    const std::string damaged(33, 'd');
    faults::write_bytes(damaged_dir / "software.key", damaged);

    fs::path filler = faults::fill_disk(disk_dir);

    // The kept run: its key loads without a write, its log keeps every byte,
    // new entries are lost silently, and the program still starts.
    {
        AppState again;
        commands::CommandContext ctx{.state = &again};
        ::testing::internal::CaptureStderr();
        auto same = invoke(ctx, "identity_ensure");
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(same) << same.error();
        EXPECT_EQ(*same, *identity);
        auto sig = invoke(ctx, "sign_message", {{"message", "full"}});
        ASSERT_TRUE(sig) << sig.error();
        EXPECT_TRUE(faults::verifies(faults::public_key_of((*identity)["pubkey_pem"]), "full", *sig));
        shell::append_log_line("lost");
        EXPECT_EQ(read_bytes(kept_log), log_bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(program_starts()) << "start-up did not reach the loaded page on a full disk";
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_bytes(kept_log), log_bytes);
        EXPECT_EQ(read_bytes(kept_key), key_bytes);
    }

    // The damaged key cannot be replaced: the write fails with the system's
    // text, the old file is left whole and no temporary file stays behind.
    ::setenv("LOCALAPPDATA", (disk_dir / "damaged").c_str(), 1);
    AppState state;
    commands::CommandContext ctx{.state = &state};
    expect_identity_refused(ctx, "No space left on device (os error 28)",
                            "软件密钥不可用：文件被换机器搬走或被篡改（DPAPI 解不开）");
    EXPECT_EQ(read_bytes(damaged_dir / "software.key"), damaged);
    EXPECT_EQ(files_under(disk_dir / "damaged"), std::vector<std::string>{"vantor/identity/software.key"});

    // Space again: the same run makes its key.
    fs::remove(filler);
    expect_identity_recovers(ctx);
    EXPECT_NE(read_bytes(damaged_dir / "software.key"), damaged);
}

}  // namespace
}  // namespace vantor
