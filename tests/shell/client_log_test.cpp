/*
 * Points LOCALAPPDATA at a temporary directory, appends entries and reads the log file back. The
 * path follows the variable, so each test sets it before asking for the path or logging. The
 * directory is declared before the variable's guard and so outlives it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell/client_log.h"
#include "shell/support/shell_env.h"

using namespace vantor;
using vantor::testing::ScopedEnv;
using vantor::testing::TempDir;

namespace {

TEST(ClientLog, FirstEntryCreatesDirectoryAndLaterEntriesAppend) {
    TempDir tmp("log");
    // Neither "new" nor "profile" exists yet, so the first append has to create the whole chain of
    // directories.
    ScopedEnv env("LOCALAPPDATA", (tmp.path() / "new" / "profile").string());
    auto path = shell::client_log_path();
    EXPECT_EQ(path, tmp.path() / "new" / "profile" / "vantor" / "client.log");
    shell::append_log_line("one");
    shell::append_log_line("PANIC: panicked at a.cpp:1:2:\nmessage");
    shell::append_log_line("=== app start ===");
    auto lines = vantor::testing::read_lines(path);
    // Three calls give four lines, because the newline inside the PANIC entry is kept.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(vantor::testing::entry_text(lines[0]), "one");
    EXPECT_EQ(vantor::testing::entry_text(lines[1]), "PANIC: panicked at a.cpp:1:2:");
    EXPECT_EQ(lines[2], "message");  // continuation line, no time
    EXPECT_EQ(vantor::testing::entry_text(lines[3]), "=== app start ===");
    // Millisecond times: 13 digits for any date of this era.
    EXPECT_EQ(lines[0].find(' '), 13u);
}

TEST(ClientLog, ConcurrentEntriesStayWhole) {
    TempDir tmp("log");
    ScopedEnv env("LOCALAPPDATA", tmp.path().string());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) shell::append_log_line("thread " + std::to_string(t) + " entry " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    auto lines = vantor::testing::read_lines(shell::client_log_path());
    // 8 threads times 50 entries; a lost entry or a split line changes the count.
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& l : lines) {
        auto text = vantor::testing::entry_text(l);
        // Two entries run together could still start correctly, but the count above would then
        // fall short.
        ASSERT_TRUE(text && text->starts_with("thread ")) << l;
    }
}

TEST(ClientLog, UnusableLocationLosesEntriesSilently) {
    TempDir tmp("log");
    std::ofstream(tmp.path() / "file") << "x";
    // A directory below a regular file cannot exist, whoever we are.
    ScopedEnv env("LOCALAPPDATA", (tmp.path() / "file" / "sub").string());
    // Working out the path does not require that the location can exist.
    EXPECT_EQ(shell::client_log_path(), tmp.path() / "file" / "sub" / "vantor" / "client.log");
    // An exception escaping from here would fail the test, so the entry must be dropped quietly.
    shell::append_log_line("lost");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "file" / "sub"));
}

}  // namespace
