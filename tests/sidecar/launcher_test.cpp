// The launcher's rules before any process starts: which names and roots it
// refuses, where the root comes from, and a poisoned registry.
#include "sidecar/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os.h"
#include "sidecar/support/sinks.h"
#include "support/test_env.h"

namespace vantor::sidecar {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::utf8_of;
using testing_support::utf8_path;

// Joined by the compiler, so VANTOR_FIXTURES_DIR has to expand to a string literal.
const std::string kFixtureRoot = VANTOR_FIXTURES_DIR "/approot";

// Gives the root the way the environment variable would. With no executable path there is nothing
// to fall back on, so a test cannot pick up another root by accident.
AppRootSource root_at(const std::string& root) { return AppRootSource{root, std::nullopt}; }

TEST(Launcher, RefusesWhatItCannotStartAndStartsNothing) {
    TempDir empty;
    struct Case {
        std::string name;
        std::string root;
        std::string error;
    };
    // The name must match exactly: a capital letter, the script's directory name and an empty name
    // are all refused, and the error repeats the name as given. The last case has the right name
    // but a root without the script, and names the full path it looked for.
    const Case cases[] = {
        {"Worker", kFixtureRoot, "不支持的 sidecar: Worker"},
        {"collector", kFixtureRoot, "不支持的 sidecar: collector"},
        {"", kFixtureRoot, "不支持的 sidecar: "},
        {"worker", utf8_of(empty.path()),
         "找不到 worker 入口: " + utf8_of(empty.path() / "workers" / "collector" / "runner.mjs")},
    };
    for (const auto& c : cases) {
        SidecarRegistry registry;
        // A new sink for each case, so that its use count speaks for this start alone.
        auto sink = std::make_shared<testing::RecordingSink>();
        auto r = start_sidecar(registry, sink, c.name, std::nullopt, root_at(c.root));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(list_sidecars(registry), Json::array());
        // A running reader would hold its own share of the sink. A count of 1 means that the test
        // has the only one.
        EXPECT_EQ(sink.use_count(), 1) << "a reader was started";
    }
}

TEST(Registry, PoisonedLockFailsStartAndCancelAndEmptiesList) {
    SidecarRegistry registry;
    // The guard is destroyed while the exception unwinds, and the registry takes that as a holder
    // that failed halfway. It stays unusable after the exception has been caught.
    try {
        auto held = registry.lock();
        throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
    auto sink = std::make_shared<testing::RecordingSink>();
    auto r = start_sidecar(registry, sink, "worker", std::nullopt, root_at(kFixtureRoot));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "锁失败");
    EXPECT_EQ(sink.use_count(), 1) << "a worker was started that could never be cancelled";
    // Listing has no error to give, so a poisoned registry reads as empty, while start and cancel
    // report the lock failure.
    EXPECT_EQ(list_sidecars(registry), Json::array());
    EXPECT_EQ(cancel_sidecar(registry, "worker"), Result<bool>(fail("锁失败")));
}

TEST(AppRoot, ResolvedFromTheEnvironmentOrTheExecutable) {
    TempDir t;
    fs::path shipped = t.path() / "shipped";
    fs::create_directories(shipped / "workers");
    // No directory named workers lies beside this executable. Three steps up from bin lead over
    // sub and build to tree.
    fs::path build_bin = t.path() / "tree" / "build" / "sub" / "bin";
    fs::create_directories(build_bin);

    // The trailing slash is part of the check: paths with and without it compare unequal, so any
    // tidying of the value would show.
    EXPECT_EQ(resolve_app_root({std::string("some/where/"), shipped / "vantor"}), fs::path("some/where/"))
        << "verbatim, no check";
    // An empty variable still counts as set. The result is an empty path and not the executable's
    // directory, although that one has workers.
    EXPECT_EQ(resolve_app_root({std::string(), shipped / "vantor"}), fs::path(""));
    // Here the variable is absent and workers lies beside the executable, so its own directory is
    // the root.
    EXPECT_EQ(resolve_app_root({std::nullopt, shipped / "vantor"}), shipped);
    // Canonical in the system's form: extended-length on Windows.
    fs::path tree = fs::canonical(t.path() / "tree");
    if (platform::current_os() == platform::Os::windows) tree = fs::path(L"\\\\?\\" + tree.wstring());
    EXPECT_EQ(resolve_app_root({std::nullopt, build_bin / "vantor"}), tree)
        << "three levels up when workers is absent";
}

TEST(AppRoot, EnvironmentVariableIsRead) {
    // The path need not exist, because current() is only asked for the value it read.
    testing_support::set_env("VANTOR_APP_ROOT", "/opt/vantor-test-root");
    EXPECT_EQ(AppRootSource::current().env_root, std::optional<std::string>("/opt/vantor-test-root"));
    // Removes the variable for the second check and leaves none behind for later tests.
    testing_support::unset_env("VANTOR_APP_ROOT");
    EXPECT_EQ(AppRootSource::current().env_root, std::nullopt);
}

// Names outside ASCII reach the file system as the same names: the root from
// the environment, from the executable, and the script path in the error.
TEST(AppRoot, ChineseDirectoryNames) {
    TempDir t;
    const fs::path root = t.path() / utf8_path("广告情报 应用");
    fs::create_directories(root / "workers" / "collector");
    std::ofstream(root / "workers" / "collector" / "runner.mjs") << "// worker\n";
    const std::string root_text = utf8_of(root);
    // Makes sure that the conversion kept the name; with a mangled one the comparisons below would
    // prove little.
    ASSERT_NE(root_text.find("广告情报 应用"), std::string::npos);

    const fs::path from_env = resolve_app_root({root_text, std::nullopt});
    EXPECT_EQ(from_env, root);
    // Equal paths are not enough: the file system has to find the directory under this name.
    EXPECT_TRUE(path_exists(from_env / "workers"));
    EXPECT_EQ(resolve_app_root({std::nullopt, root / "vantor"}), root);
    {
        // The same root through the real variable, which is put back at the end of the block.
        testing_support::ScopedEnv env("VANTOR_APP_ROOT", root_text);
        EXPECT_EQ(resolve_app_root(AppRootSource::current()), root);
    }

    // Found, so the start gets as far as the poisoned registry.
    SidecarRegistry poisoned;
    try {
        auto held = poisoned.lock();
        throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
    // A null sink will do, since neither start in this test gets as far as a reader.
    auto found = start_sidecar(poisoned, nullptr, "worker", std::nullopt, root_at(root_text));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "锁失败");

    const fs::path empty = t.path() / utf8_path("空目录");
    fs::create_directories(empty);
    // A healthy registry this time, so that a lock failure cannot hide the error about the script.
    SidecarRegistry registry;
    auto missing = start_sidecar(registry, nullptr, "worker", std::nullopt, root_at(utf8_of(empty)));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "找不到 worker 入口: " + utf8_of(empty / "workers" / "collector" / "runner.mjs"));
}

}  // namespace
}  // namespace vantor::sidecar
