// The window stays on the app whatever its page asks for, and nothing of the
// shell reaches a document that is not the app's.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "webview/app.h"
#include "webview/support/test_page.h"

using namespace vantor;
using vantor::testing::TestAssets;

namespace {

// Each attempt waits until the shell has refused it, then the next one goes.
// @PORT@ is a listening socket of the test: a refused request never reaches it.
constexpr const char* kPage = R"JS(
(async () => {
  const V = window.__VANTOR__;
  if (!V) return;
  if (window.name === 'loaded-once') { await V.invoke('report', { reloaded: true }); return; }
  window.name = 'loaded-once';
  // A navigation started while the page still loads stops that load, refused
  // or not: begin once the page is complete.
  if (document.readyState !== 'complete') await new Promise((r) => addEventListener('load', r, { once: true }));
  
  const mark = Math.random();
  window.__mark = mark;
  const base = 'http://127.0.0.1:@PORT@';
  const link = (href, target) => {
    const a = document.createElement('a');
    a.href = href;
    if (target) a.target = target;
    document.body.appendChild(a);
    a.click();
  };
  const attempts = [
    [() => { location.href = base + '/script?secret=1'; }, true],
    [() => link(base + '/link'), true],
    [() => {
      const f = document.createElement('form');
      f.method = 'post';
      f.action = base + '/form';
      const i = document.createElement('input');
      i.name = 'q'; i.value = 'v';
      f.appendChild(i);
      document.body.appendChild(f);
      f.submit();
    }, true],
    [() => { location.href = 'file:///etc/hostname'; }, false],
    [() => { location.replace('about:blank'); }, true],
    [() => { history.back(); }, false],
    // Without a user's click the engine blocks it as a pop-up before asking.
    [() => link(base + '/blank', '_blank'), false],
    [() => {
      const fr = document.createElement('iframe');
      fr.src = base + '/frame';
      document.body.appendChild(fr);
    }, true],
  ];
  let refusals = 0;
  for (const [attempt, refusedByShell] of attempts) {
    await V.invoke('echo', {});
    attempt();
    // Some are blocked by the engine before the shell is asked; the next
    // refusal then shows that such an attempt is over too.
    if (refusedByShell) await V.invoke('wait_refusals', { n: ++refusals });
  }
  const opened = window.open(base + '/open');
  await V.invoke('report', {
    mark: window.__mark === mark,
    href: location.href,
    opened: opened === null ? null : typeof opened,
    answering: await V.invoke('echo', { still: 'here' }),
  });
})();
)JS";

// A loopback socket that tells whether a request reached it. The engine may
// open a connection ahead of a navigation it has not been allowed yet; only
// bytes on it would mean a request went out.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
    bool got_a_request() const {
        bool got = false;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) break;
            char b;
            pollfd q{c, POLLIN, 0};
            got = got || (::poll(&q, 1, 0) > 0 && ::recv(c, &b, 1, MSG_DONTWAIT) > 0);
            ::close(c);
        }
        return got;
    }
};

TEST(Navigation, EveryWayOutIsRefusedAndThePageStaysAndAnswers) {
    Listener listener;
    ASSERT_GT(listener.port, 0);
    std::string page = kPage;
    page.replace(page.find("@PORT@"), 6, std::to_string(listener.port));
    TestAssets assets;
    assets.add_script_page(page);

    Json report;
    int loads = 0;
    std::vector<std::string> refused;
    std::optional<Answer> waiting;
    std::size_t waiting_for = 0;
    auto app = webview::App::create(
        [&](webview::App& app, webview::Request& req, Answer r) {
            if (req.command == "echo") {
                r.resolve(to_compact(req.args));
            } else if (req.command == "wait_refusals") {
                waiting_for = req.args["n"].get<std::size_t>();
                if (refused.size() >= waiting_for) r.resolve("null");
                else waiting = r;
            } else if (req.command == "report") {
                report = req.args;
                r.resolve("null");
                app.quit();
            } else {
                return r.reject("未知命令: " + req.command);
            }
            return;
        },
        nullptr);
    app->on_page_loaded([&](webview::Window&) { ++loads; });
    app->on_refused([&](webview::Window&, std::string_view url) {
        refused.emplace_back(url);
        if (waiting && refused.size() >= waiting_for) std::exchange(waiting, std::nullopt)->resolve("null");
    });
    ASSERT_TRUE(vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets)));

    ASSERT_FALSE(report.is_null());
    EXPECT_FALSE(report.contains("reloaded")) << "the page was loaded again";
    EXPECT_EQ(report["mark"], true);
    EXPECT_EQ(report["href"], "vantor://app/index.html");
    EXPECT_TRUE(report["opened"].is_null()) << report["opened"];
    EXPECT_EQ(report["answering"], Json::parse(R"({"still":"here"})"));
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(listener.got_a_request()) << "a refused request went out";
    const std::string base = "http://127.0.0.1:" + std::to_string(listener.port);
    for (std::string want : {base + "/script?secret=1", base + "/link", base + "/form", std::string("about:blank"), base + "/frame"})
        EXPECT_NE(std::find(refused.begin(), refused.end(), want), refused.end()) << want;
}

}  // namespace
