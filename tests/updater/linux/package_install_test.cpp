// The .deb goes to the system's installer through polkit's pkexec, as one
// argument; where either program is missing, the person gets the command.
#include "platform/package_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vantor::platform {
namespace {

namespace fs = std::filesystem;

struct PackageInstall : ::testing::Test {
    // The process ID in the name gives each test process its own folder, so one run's TearDown
    // cannot remove files that another is still using.
    fs::path dir = fs::temp_directory_path() / ("vantor-install-" + std::to_string(getpid()));
    fs::path args_file = dir / "args";
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // Stands in for pkexec: records its arguments one a line, exits with `code`.
    fs::path elevate_exiting(int code) {
        fs::path p = dir / "pkexec";
        // The quoted "$@" keeps a path with spaces on one line of the record. The stream is a
        // temporary that closes at the end of this statement, so the script is complete on disk
        // before it is made executable and run.
        std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << args_file.string()
                         << "'\nexit " << code << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    std::string recorded() {
        std::ifstream in(args_file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PackageInstall, TheInstallersAnswerDecidesTheOutcome) {
    // The space and the apostrophe show whether the path arrives as one argument, with no shell
    // quoting added.
    const fs::path package = dir / "my update's.deb";
    struct Case {
        int code;
        bool ok;
        const char* text;
    } cases[] = {
        {0, true, ""},
        {126, false, "安装已取消：没有得到管理员授权"},
        {127, false, "安装已取消：没有得到管理员授权"},
        {100, false, "安装失败（退出码 100），可手动运行：sudo apt install '"},
    };
    for (const auto& c : cases) {
        auto r = install_package(package, "passive", InstallerPaths{elevate_exiting(c.code), "/bin/true"});
        ASSERT_EQ(r.has_value(), c.ok) << c.code;
        // A failure text is compared as a prefix, because for code 100 the quoted path follows it.
        if (c.ok) EXPECT_EQ(r->kind, InstallStart::Kind::installed);
        else EXPECT_TRUE(r.error().starts_with(c.text)) << r.error();
        EXPECT_EQ(recorded(), "/bin/true\ninstall\n-y\n" + package.string() + "\n");
    }
}

TEST_F(PackageInstall, WithoutTheInstallerThePersonGetsTheCommand) {
    auto r = install_package(dir / "it's.deb", "passive", InstallerPaths{dir / "no-pkexec", "/bin/true"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, InstallStart::Kind::manual);
    // A single-quoted shell string has no escapes, so the apostrophe closes the quote, is written
    // as \' and opens the quote again: it's.deb becomes 'it'\''s.deb'.
    EXPECT_EQ(r->command, "sudo apt install '" + (dir / "it").string() + "'\\''s.deb'");
    EXPECT_FALSE(fs::exists(args_file));
}

}  // namespace
}  // namespace vantor::platform
