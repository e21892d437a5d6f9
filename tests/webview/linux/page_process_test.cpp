// A page process that is killed under the window: the app page comes back in
// a new one, and the shell says so once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "webview/app.h"
#include "webview/support/test_page.h"

using namespace vantor;
using vantor::testing::TestAssets;

namespace {

constexpr const char* kPage = R"JS(
(async () => {
  const V = window.__VANTOR__;
  if (V) await V.invoke('loaded', {});
})();
)JS";

// The web processes among this process's children (their names are cut to
// fifteen characters).
std::vector<pid_t> web_processes() {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        // Read with plain calls: a process that ends meanwhile fails the read
        // (a stream would throw), and is simply not one of ours any more.
        int fd = open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        if (n <= 0) continue;
        std::string stat(buf, static_cast<std::size_t>(n));
        auto lp = stat.find('('), rp = stat.rfind(')');
        if (lp == std::string::npos || rp == std::string::npos || rp + 2 > stat.size()) continue;
        std::string comm = stat.substr(lp + 1, rp - lp - 1);
        std::istringstream rest(stat.substr(rp + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid() && comm.rfind("WebKitWebProces", 0) == 0) out.push_back(pid);
    }
    closedir(d);
    return out;
}

// One variable of a process's environment, empty when it has none.
std::string environment_of(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream entries(all);
    for (std::string entry; std::getline(entries, entry, '\0');)
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    return {};
}

// The page process runs its script in JavaScriptCore's interpreter only and
// takes its big allocations from mappings of their own, unless the
// environment says otherwise.
TEST(PageProcess, GetsTheShellsEngineSettingsUnlessToldOtherwise) {
    struct Case {
        const char* name;
        const char* outside;
        const char* want;
    };
    for (const Case& c : {Case{"JSC_useJIT", nullptr, "0"}, Case{"JSC_useJIT", "1", "1"}, Case{"JSC_useDFGJIT", nullptr, "0"},
                          Case{"JSC_useDFGJIT", "1", "1"},
                          Case{"MALLOC_MMAP_THRESHOLD_", nullptr, "65536"}, Case{"MALLOC_MMAP_THRESHOLD_", "131072", "131072"}}) {
        if (c.outside)
            setenv(c.name, c.outside, 1);
        else
            unsetenv(c.name);
        TestAssets assets;
        assets.add_script_page(kPage);
        std::vector<std::string> seen;
        auto app = webview::App::create(
            [&](webview::App& app, webview::Request&, Answer r) {
                r.resolve("null");
                for (pid_t p : web_processes()) seen.push_back(environment_of(p, c.name));
                app.quit();
            },
            nullptr);
        ASSERT_TRUE(vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets)));
        EXPECT_EQ(seen, std::vector<std::string>{c.want}) << c.name << " set outside: " << (c.outside ? c.outside : "nothing");
        unsetenv(c.name);
    }
}

TEST(PageProcess, AKilledPageProcessBringsTheAppPageBack) {
    TestAssets assets;
    assets.add_script_page(kPage);
    int reports = 0;
    std::vector<std::string> failures;
    std::vector<pid_t> killed;
    auto app = webview::App::create(
        [&](webview::App& app, webview::Request& req, Answer r) {
            if (req.command != "loaded") return r.reject("未知命令: " + req.command);
            r.resolve("null");
            if (++reports == 1) {
                killed = web_processes();
                for (pid_t p : killed) kill(p, SIGKILL);
                if (killed.empty()) app.quit();
            } else {
                app.quit();
            }
        },
        nullptr);
    app->on_page_failed([&](webview::Window&, std::string_view what) { failures.emplace_back(what); });
    ASSERT_TRUE(vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets)));
    ASSERT_FALSE(killed.empty()) << "no web process among the children";
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(failures, std::vector<std::string>{"webview: 页面进程意外退出，已重新加载应用页面"});
}

}  // namespace
