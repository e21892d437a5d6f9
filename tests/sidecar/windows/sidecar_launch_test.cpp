// The worker sidecar on Windows, end to end: root resolution with the
// extended-length canonical form, runtime\node.exe, arguments, output events,
// and cancel through taskkill. The "runtime" is a copy of this executable.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/json.h"
#include "sidecar/launcher.h"
#include "support/windows/win_test_support.h"

namespace vantor::sidecar {
namespace {

using wintest::ScopedEnv;
using wintest::TempDir;

class RecordingSink final : public EventSink {
public:
    bool emit(std::string_view event, std::string payload_json) override {
        std::lock_guard g(m_);
        events_.emplace_back(std::string(event), std::move(payload_json));
        cv_.notify_all();
        return true;
    }
    // The payloads seen once `count` events have arrived (or a minute passed).
    std::vector<std::pair<std::string, std::string>> wait_for(std::size_t count) {
        std::unique_lock l(m_);
        cv_.wait_for(l, std::chrono::seconds(60), [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> events_;
};

std::string utf8_of(const std::filesystem::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

TEST(WinSidecar, StartsRuntimeNodeExeStreamsAndCancels) {
    TempDir root;
    std::filesystem::create_directories(root.path() / "workers" / "collector");
    std::filesystem::create_directories(root.path() / "runtime");
    { std::ofstream(root.path() / "workers" / "collector" / "runner.mjs") << "// worker\n"; }
    std::filesystem::copy_file(wintest::this_executable(), root.path() / "runtime" / "node.exe");

    SidecarRegistry registry;
    auto sink = std::make_shared<RecordingSink>();
    AppRootSource source{utf8_of(root.path()), std::nullopt};
    {
        ScopedEnv helper(wintest::kHelperVar, L"echo");
        auto pid = start_sidecar(registry, sink, "worker", std::nullopt, source);
        ASSERT_TRUE(pid.has_value()) << pid.error();
        // Three argument lines on "out", the working directory on "err".
        auto events = sink->wait_for(4);
        ASSERT_EQ(events.size(), 4u);
        std::vector<std::string> out, err;
        for (const auto& [name, payload] : events) {
            EXPECT_EQ(name, "vantor://runner");
            auto j = Json::parse(payload);
            (j["stream"] == "out" ? out : err).push_back(j["line"]);
        }
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], utf8_of(root.path() / "workers" / "collector" / "runner.mjs"));
        EXPECT_EQ(out[1], "--api");
        EXPECT_EQ(out[2], "http://127.0.0.1:8710");
        ASSERT_EQ(err.size(), 1u);
        EXPECT_EQ(err[0], "cwd=" + utf8_of(std::filesystem::canonical(root.path())));
        auto listed = list_sidecars(registry);
        EXPECT_EQ(listed, Json::parse("[[\"worker\"," + std::to_string(*pid) + "]]"));
    }
    {
        ScopedEnv helper(wintest::kHelperVar, L"tree");
        auto pid = start_sidecar(registry, sink, "worker", "", source);
        ASSERT_TRUE(pid.has_value()) << pid.error();
        ASSERT_TRUE(wintest::process_running(*pid));
        auto cancelled = cancel_sidecar(registry, "worker");
        ASSERT_TRUE(cancelled.has_value());
        EXPECT_TRUE(*cancelled);
        EXPECT_TRUE(wintest::process_ends_within(*pid, 60000));
        EXPECT_EQ(list_sidecars(registry), Json::array());
        auto again = cancel_sidecar(registry, "worker");
        ASSERT_TRUE(again.has_value());
        EXPECT_FALSE(*again);
    }
}

TEST(WinSidecar, MissingScriptNamesTheWindowsPath) {
    TempDir root;
    SidecarRegistry registry;
    AppRootSource source{utf8_of(root.path()), std::nullopt};
    auto r = start_sidecar(registry, std::make_shared<RecordingSink>(), "worker", std::nullopt, source);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "找不到 worker 入口: " + utf8_of(root.path() / "workers" / "collector" / "runner.mjs"));
    EXPECT_NE(r.error().find("\\workers\\collector\\runner.mjs"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace vantor::sidecar
