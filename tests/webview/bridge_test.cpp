// The command bridge and events in a real window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/json.h"
#include "webview/app.h"
#include "webview/support/test_page.h"

using namespace vantor;
using vantor::testing::TestAssets;

namespace {

// The catching helper turns each outcome into an ['ok', value] or ['err', error] pair, so a
// rejected call does not end the script. The listeners are in place before start_events is
// invoked, since an event sent earlier would be missed and upset the counts. The first tick
// listener uses the length of its list as the next expected number: after tick 999 it holds 1000
// entries, so the tock sent then must carry 999. The report goes out from the done listener, after
// the last tick.
constexpr const char* kPage = R"JS(
(async () => {
  const V = window.__VANTOR__;
  if (!V) return;
  const out = {};
  const catching = async (f) => { try { return ['ok', await f()]; } catch (e) { return ['err', e]; } };
  out.echo = await catching(() => V.invoke('echo', { a: [1, '两'], b: null }));
  out.noArgs = await catching(() => V.invoke('echo'));
  out.fail = await catching(() => V.invoke('fail', {}));
  out.unknown = await catching(() => V.invoke('nope', {}));
  out.notObject = await catching(() => V.invoke('echo', 5));
  out.huge = await catching(() => V.invoke('echo', { s: 'x'.repeat(2 * 1024 * 1024) }));
  let deep = {};
  for (let i = 0; i < 1000; i++) deep = { d: deep };
  out.deep = await catching(() => V.invoke('echo', deep));
  out.later = await catching(() => V.invoke('later', {}));
  out.dropped = await catching(() => V.invoke('drop', {}));
  out.forged = await window.webkit.messageHandlers.__vantor_ipc.postMessage('4:echo{}');
  out.frozen = (() => { try { window.__VANTOR__ = null; } catch (e) {} return typeof window.__VANTOR__; })();

  const got = { a: [], b: 0, c: 0 };
  let ok = true;
  V.listen('tick', (p) => { if (p.i !== got.a.length) ok = false; got.a.push(p.i); });
  const off = V.listen('tick', () => { got.b++; });
  V.listen('tick', () => { got.c++; });
  off();
  // Removed by its own handler in the middle of a batch: nothing more arrives.
  let early = 0;
  const stopEarly = V.listen('tick', () => { if (++early === 5) stopEarly(); });
  // Another name between the ticks keeps its place among them.
  let tocks = 0, tocksInPlace = true;
  V.listen('tock', (p, name) => {
    tocks++;
    if (name !== 'tock' || p.after !== got.a.length - 1) tocksInPlace = false;
  });
  V.listen('done', async () => {
    out.events = { count: got.a.length, inOrder: ok, unlistened: got.b, second: got.c, early, tocks, tocksInPlace };
    await V.invoke('report', out);
  });
  await V.invoke('start_events', { n: 20000 });
})();
)JS";

TEST(Bridge, InvokeEventsAndRefusals) {
    TestAssets assets;
    assets.add_script_page(kPage);
    auto config = vantor::testing::test_config(assets);
    config.windows.push_back(vantor::testing::test_window("aux"));

    Json report;
    std::string aux_bridge;
    std::thread producer;
    std::atomic<bool> emitted_all{true};
    auto app = webview::App::create(
        [&](webview::App& app, webview::Request& req, Answer r) {
            // Each branch answers through r except "drop", which lets it go unanswered; the page
            // must then still get an error instead of waiting forever.
            if (req.command == "echo") r.resolve(to_compact(req.args));
            else if (req.command == "fail") r.reject("失败了：原因");
            else if (req.command == "later") {
                // The copy of r keeps the answer alive after this handler has returned, and
                // resolving it here exercises an answer from another thread.
                std::thread([r] { r.resolve("\"done\""); }).detach();
            } else if (req.command == "drop") {
            } else if (req.command == "start_events") {
                int n = req.args["n"].get<int>();
                auto sink = app.events();
                // A thread of its own leaves the main thread free to deliver batches while 20000
                // ticks are sent. It holds the sink by value, but emitted_all by reference, so it
                // has to be joined before that variable goes away.
                producer = std::thread([sink, n, &emitted_all] {
                    for (int i = 0; i < n; ++i) {
                        if (!sink->emit("tick", "{\"i\":" + std::to_string(i) + "}")) emitted_all = false;
                        // True for i = 999, 1999 and so on up to 19999, which makes 20 tocks, each
                        // directly after the tick it names.
                        if (i % 1000 == 999 && !sink->emit("tock", "{\"after\":" + std::to_string(i) + "}"))
                            emitted_all = false;
                    }
                    sink->emit("done", "{}");
                });
                // Answered at once, so the page's call ends without waiting for the events to
                // finish.
                r.resolve("null");
            } else if (req.command == "report") {
                report = req.args;
                r.resolve("null");
                // The app quits inside this callback, because quitting earlier could end the loop
                // before the second window has answered. A failed evaluation stores its error
                // text, which then shows up in the last comparison.
                app.window("aux")->evaluate("typeof window.__VANTOR__", [&](Result<std::string> v) {
                    aux_bridge = v ? *v : v.error();
                    app.quit();
                });
            } else {
                return r.reject("未知命令: " + req.command);
            }
            return;
        },
        nullptr);
    ASSERT_TRUE(vantor::testing::run_with_watchdog(app, std::move(config)));
    if (producer.joinable()) producer.join();
    // The report stays null if the page stopped before its last step; the lookups below need an
    // object.
    ASSERT_FALSE(report.is_null());

    EXPECT_EQ(report["echo"], Json::parse(R"(["ok",{"a":[1,"两"],"b":null}])"));
    EXPECT_EQ(report["noArgs"], Json::parse(R"(["ok",{}])"));
    EXPECT_EQ(report["fail"], Json::parse(R"(["err","失败了：原因"])"));
    EXPECT_EQ(report["unknown"], Json::parse(R"(["err","未知命令: nope"])"));
    EXPECT_EQ(report["later"], Json::parse(R"(["ok","done"])"));
    // The bridge's own refusals are texts naming the command.
    for (const char* key : {"notObject", "huge", "deep", "dropped"}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(report[key][0], "err");
        ASSERT_TRUE(report[key][1].is_string());
        // Three of the keys come from calls to echo, while "dropped" comes from the command named
        // drop, so that is the name its text must contain.
        EXPECT_NE(report[key][1].get<std::string>().find(key == std::string("dropped") ? "drop" : "echo"),
                  std::string::npos)
            << report[key][1];
    }
    // A message without the script's token is refused.
    ASSERT_TRUE(report["forged"].is_string());
    // The forged frame is well formed apart from the token, and the leading 0 marks an error
    // reply.
    EXPECT_EQ(report["forged"].get<std::string>().substr(0, 1), "0");
    EXPECT_EQ(report["frozen"], "object");

    EXPECT_TRUE(emitted_all);
    EXPECT_EQ(report["events"]["count"], 20000);
    EXPECT_EQ(report["events"]["inOrder"], true);
    // This listener was removed before the first event was sent, hence zero. The next one was
    // added to the same name and must still get all 20000.
    EXPECT_EQ(report["events"]["unlistened"], 0);
    EXPECT_EQ(report["events"]["second"], 20000);
    // The handler removes itself during its fifth call, so a sixth would mean that the rest of the
    // batch still reached it.
    EXPECT_EQ(report["events"]["early"], 5);
    EXPECT_EQ(report["events"]["tocks"], 20);
    EXPECT_EQ(report["events"]["tocksInPlace"], true);
    // Only the main window gets the bridge.
    EXPECT_EQ(aux_bridge, "\"undefined\"");
}

}  // namespace
