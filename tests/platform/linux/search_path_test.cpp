// Finding a program on the search path: only absolute entries count, the
// first executable regular file wins, and the failure says why.
#include "platform/linux/search_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using vantor::platform::find_on_search_path;
using vantor::testing_support::ScopedEnv;
using vantor::testing_support::TempDir;

// The mode is set with chmod so the umask has no say in it; 0644 leaves no execute bit at all, so
// even root cannot run the plain file.
void make_file(const fs::path& p, bool executable) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), executable ? 0755 : 0644);
}

TEST(SearchPath, AbsoluteEntriesOnly) {
    TempDir tmp;
    const fs::path root = tmp.path();
    make_file(root / "exec" / "tool", true);
    make_file(root / "exec2" / "tool", true);
    make_file(root / "plain" / "tool", false);
    // A directory named like the program also has its x bits set, so a check of execute permission
    // alone would accept it.
    fs::create_directories(root / "dir" / "tool");
    make_file(root / "rel" / "tool", true);
    // Relative entries resolve against the working directory, which is here.
    const fs::path old_cwd = fs::current_path();
    // From here "rel" leads to an executable root/rel/tool, so a miss on it shows that the entry
    // was skipped, not that nothing was there.
    fs::current_path(root);

    struct Case {
        std::string path;
        std::optional<fs::path> found;
        int error;
    };
    const std::string r = root.string();
    // A regular file without execute permission turns the final error into EACCES, but a directory
    // of that name counts as absent and gives ENOENT. Neither stops the search: with plain first
    // and exec2 second, exec2/tool is found.
    const Case cases[] = {
        {r + "/exec", root / "exec" / "tool", 0},
        {r + "/exec:" + r + "/exec2", root / "exec" / "tool", 0},
        {r + "/plain:" + r + "/exec2", root / "exec2" / "tool", 0},
        {r + "/dir:" + r + "/exec", root / "exec" / "tool", 0},
        {"rel:" + r + "/exec2", root / "exec2" / "tool", 0},
        {"rel", std::nullopt, ENOENT},
        {":.:rel", std::nullopt, ENOENT},
        {"", std::nullopt, ENOENT},
        {r + "/plain", std::nullopt, EACCES},
        {r + "/dir", std::nullopt, ENOENT},
        {r + "/missing", std::nullopt, ENOENT},
    };
    for (const auto& c : cases) {
        ScopedEnv path("PATH", c.path);
        auto got = find_on_search_path("tool");
        if (c.found) {
            ASSERT_TRUE(got.has_value()) << c.path;
            EXPECT_EQ(*got, c.found->string()) << c.path;
        } else {
            ASSERT_FALSE(got.has_value()) << c.path << " found " << *got;
            EXPECT_EQ(got.error(), c.error) << c.path;
        }
    }
    // Leaves the temporary directory before tmp is destroyed.
    fs::current_path(old_cwd);
}

}  // namespace
