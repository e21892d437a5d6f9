// A page in the real window listening for "vantor://runner" while it starts a
// worker through the command bridge, with the shell's own setup and commands.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "core/json.h"
#include "shell/setup.h"
#include "webview/app.h"
#include "webview/support/test_page.h"

using namespace vantor;

namespace {

// The worker prints 3000 numbered lines on stdout, then "flood-done" on stderr.
constexpr const char* kPage = R"JS(
(async () => {
  const V = window.__VANTOR__;
  if (!V) return;
  const want = 3000;
  const seen = { out: 0, err: [], inOrder: true, keys: null };
  let finished = false;
  const finish = async () => {
    if (finished) return;
    finished = true;
    seen.list = await V.invoke('sidecar_list');
    seen.cancel = await V.invoke('sidecar_cancel', { name: 'worker' });
    await V.invoke('report', seen);
  };
  V.listen('vantor://runner', (p) => {
    if (!seen.keys) seen.keys = Object.keys(p);
    if (p.stream === 'out') {
      if (Number(p.line.slice(0, 10)) !== seen.out || p.line.length !== 40) seen.inOrder = false;
      seen.out++;
    } else {
      seen.err.push(p.line);
    }
    if (seen.out === want && seen.err.length === 1) finish();
  });
  try {
    seen.pid = await V.invoke('sidecar_start', { name: 'worker', apiBase: 'fixture:flood:' + want + ':40' });
  } catch (e) {
    seen.startError = String(e);
    await V.invoke('report', seen);
  }
})();
)JS";

// The page listens before it starts the worker, so no early line is missed. It reports after 3000
// stdout lines and one stderr line have arrived, or at once if the start is rejected.
TEST(SidecarPage, ListenerReceivesTheWorkersLinesInOrder) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path data = fs::temp_directory_path() / ("vantor-sidecar-page-" + std::to_string(::getpid()));
    fs::create_directories(data);
    ::setenv("LOCALAPPDATA", data.c_str(), 1);
    ::setenv("VANTOR_APP_ROOT", VANTOR_FIXTURES_DIR "/approot", 1);

    vantor::testing::TestAssets assets;
    assets.add_script_page(kPage);
    Json report;
    auto app = webview::App::create(
        [&](webview::App& a, webview::Request& req, Answer r) {
            // The shell's own handler takes over the answer for the other commands; only the
            // report stays with the test.
            if (req.command != "report") return shell::handle_command(a, req, std::move(r));
            report = req.args;
            r.resolve("null");
            a.quit();
            return;
        },
        shell::setup);
    bool finished = vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets));
    // This comes before the assertions because a failed ASSERT leaves the test at once and would
    // skip it.
    fs::remove_all(data);
    ASSERT_TRUE(finished) << "the page never reported";

    ASSERT_FALSE(report.contains("startError")) << report["startError"];
    EXPECT_EQ(report["keys"], Json::parse(R"(["line","stream"])"));
    // A lost line shows as a page that never reports, not as a smaller count. A larger count means
    // extra lines came in before the report was sent.
    EXPECT_EQ(report["out"], 3000);
    // The first ten characters of a line, read as a number, must equal the count so far: 0 for the
    // first line, 2999 for the last. Each line must also be 40 characters long.
    EXPECT_EQ(report["inOrder"], true);
    EXPECT_EQ(report["err"], Json::parse(R"(["flood-done"])"));
    ASSERT_TRUE(report["pid"].is_number());
    // The worker is still listed under the pid that the start returned, even after its last line,
    // which is why the cancel below has something to stop.
    EXPECT_EQ(report["list"], Json::array({Json::array({"worker", report["pid"]})}));
    EXPECT_EQ(report["cancel"], true);
}

}  // namespace
