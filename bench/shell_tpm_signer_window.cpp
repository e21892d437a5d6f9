// The window while the device key signs: a page in the real window that
// animates, pings the shell over the bridge one call after another, and
// fires a burst of sign_message calls at the shell's own command table. The
// key is the tests' private swtpm behind a delay, standing in for a TPM
// that takes tens to hundreds of milliseconds per signature. Two ways of
// running the same commands, alternated: "synchronous" runs every command
// body on the event loop (the commands without their signer thread),
// "signer" is the shell's own handler. Each run first measures the same page
// with no signatures (the floor): ping round trips (the page's clock counts
// whole milliseconds, hence the mean), frames the page drew
// (requestAnimationFrame) and frames the window painted (GDK frame clock).
//   xvfb-run -a bench_shell_tpm_signer_window [delay_ms]
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "../tests/webview/support/test_page.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/json.h"
#include "platform/device_key.h"
#include "shell/setup.h"
#include "support/linux/swtpm_simulator.h"
#include "webview/app.h"

using namespace vantor;

namespace {

constexpr int kBurst = 24;  // signatures, issued at once as a page's first requests do
constexpr double kFloorMs = 1500;

constexpr const char* kIndex = R"(<!doctype html><html><head><meta charset="utf-8"><script src="t.js" defer></script>
<style>#box{width:120px;height:120px;background:#1677ff}</style></head><body><div id="box"></div></body></html>)";

// One phase: for `ms` (or until `work` settles) ping in a loop and animate.
constexpr const char* kPage = R"JS(
(async () => {
  const V = window.__VANTOR__;
  const box = document.getElementById('box');
  let frames = 0, animating = true;
  const tick = (t) => { frames++; box.style.transform = 'translate(' + (t / 4 % 600) + 'px,0)'; if (animating) requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  const pct = (a, p) => a.length ? a[Math.min(a.length - 1, Math.floor(p * a.length))] : -1;
  const phase = async (work, floorMs) => {
    const paints0 = await V.invoke('paints', {});
    const f0 = frames, t0 = performance.now();
    let done = false, result;
    const w = work ? work().then((r) => { result = r; done = true; }) : null;
    const rtts = [];
    while (work ? !done : performance.now() - t0 < floorMs) {
      const a = performance.now();
      await V.invoke('ping', {});
      rtts.push(performance.now() - a);
      // A click or a scroll step every few milliseconds, not a busy loop.
      await new Promise((r) => setTimeout(r, 4));
    }
    if (w) await w;
    const ms = performance.now() - t0;
    const paints = (await V.invoke('paints', {})) - paints0;
    rtts.sort((x, y) => x - y);
    const mean = rtts.length ? rtts.reduce((x, y) => x + y, 0) / rtts.length : -1;
    return { ms, pings: rtts.length, mean, p50: pct(rtts, 0.5), p99: pct(rtts, 0.99), max: pct(rtts, 1),
             frames: frames - f0, paints, result };
  };
  const floor = await phase(null, FLOOR_MS);
  const burst = await phase(async () => {
    const sigs = await Promise.all(Array.from({ length: BURST }, (_, i) =>
      V.invoke('sign_message', { message: 'GET|/api/gads/ads?page=' + i + '|e3b0c442|1760000000000|' + i + '|dev' })));
    return sigs.filter((s) => typeof s === 'string' && s.length === 86).length;
  });
  animating = false;
  await V.invoke('report', { floor, burst });
})();
)JS";

// The simulator's key, each signature made `delay` slower.
class SlowKey : public platform::DeviceKey {
public:
    SlowKey(platform::DeviceKeyPtr key, std::chrono::milliseconds delay) : key_(std::move(key)), delay_(delay) {}
    Result<std::vector<std::uint8_t>> public_key_der() override { return key_->public_key_der(); }
    platform::DeviceKeyResult<platform::DeviceKeySignature> sign_digest(const platform::DeviceKeyDigest& d) override {
        std::this_thread::sleep_for(delay_);
        return key_->sign_digest(d);
    }

private:
    platform::DeviceKeyPtr key_;
    std::chrono::milliseconds delay_;
};

unsigned g_paints = 0;

Json run_page(bool with_signer, std::chrono::milliseconds delay) {
    vantor::testing::TestAssets assets;
    std::string page = kPage;
    page.replace(page.find("FLOOR_MS"), 8, std::to_string(static_cast<int>(kFloorMs)));
    page.replace(page.find("BURST"), 5, std::to_string(kBurst));
    assets.add("/index.html", "text/html", kIndex);
    assets.add("/t.js", "text/javascript", page);

    auto state = std::make_shared<AppState>();
    // Signing opens the key only, as the program's own opener does.
    state->signing_key = [delay](std::string_view name) -> Result<platform::DeviceKeyPtr> {
        auto key = platform::open_device_key(name);
        if (!key) return key;
        return std::make_unique<SlowKey>(std::move(*key), delay);
    };
    Json report;
    auto app = webview::App::create(
        [&, state, with_signer](webview::App& a, webview::Request& req, Answer r) {
            if (req.command == "ping") return r.resolve("null");
            if (req.command == "paints") return r.resolve(std::to_string(g_paints));
            if (req.command == "report") {
                report = req.args;
                r.resolve("null");
                return a.quit();
            }
            if (with_signer) return shell::handle_command(a, req, std::move(r));
            // The same table with no signer thread: every body on the event loop.
            commands::CommandContext ctx{.state = state.get(), .hold = state};
            commands::dispatch(req.command, req.args, ctx, std::move(r));
        },
        [state](webview::App& a) -> Status {
            a.manage(state);
            auto* win = static_cast<GtkWidget*>(a.window("main")->native_handle());
            auto count = +[](GdkFrameClock*, gpointer) { ++g_paints; };
            g_signal_connect_after(win, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer cb) {
                                       g_signal_connect(gtk_widget_get_frame_clock(w), "after-paint", G_CALLBACK(cb), nullptr);
                                   }),
                                   reinterpret_cast<gpointer>(count));
            if (gtk_widget_get_realized(win))
                g_signal_connect(gtk_widget_get_frame_clock(win), "after-paint", G_CALLBACK(count), nullptr);
            return {};
        });
    if (!vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets), std::chrono::seconds(300)))
        return Json();
    return report;
}

void print(const char* way, int round, const Json& r) {
    if (r.is_null()) {
        std::printf("round %d %-11s: no report\n", round, way);
        return;
    }
    auto line = [&](const char* what, const Json& p) {
        std::printf("round %d %-11s %-5s: %5.0f ms, ping mean %7.2f p50 %4.0f p99 %4.0f max %4.0f ms (%3d pings), "
                    "page frames %3d (%4.1f/s), window paints %3d (%4.1f/s)",
                    round, way, what, p["ms"].get<double>(), p["mean"].get<double>(), p["p50"].get<double>(),
                    p["p99"].get<double>(),
                    p["max"].get<double>(), p["pings"].get<int>(), p["frames"].get<int>(),
                    p["frames"].get<double>() * 1000 / p["ms"].get<double>(), p["paints"].get<int>(),
                    p["paints"].get<double>() * 1000 / p["ms"].get<double>());
        if (p.contains("result") && !p["result"].is_null())
            std::printf(", %d/%d signatures", p["result"].get<int>(), kBurst);
        std::printf("\n");
    };
    line("floor", r["floor"]);
    line("burst", r["burst"]);
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::milliseconds delay(argc > 1 ? std::atoi(argv[1]) : 80);
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    testing_support::SwtpmSimulator sim;
    if (sim.start_error()) {
        std::fprintf(stderr, "%s\n", sim.start_error()->c_str());
        return 1;
    }
    testing_support::TempDir dir("vantor-bench-signer");
    setenv("LOCALAPPDATA", dir.path().c_str(), 1);
    setenv("VANTOR_TPM_TCTI", sim.tcti().c_str(), 1);
    if (auto made = platform::open_or_create_device_key("vantor-device-p256"); !made) {
        std::fprintf(stderr, "simulator key: %s\n", made.error().c_str());
        return 1;
    }
    std::printf("%d signatures at once, swtpm key + %lld ms per signature\n", kBurst,
                static_cast<long long>(delay.count()));
    // Alternated, so that load on the machine hits both alike.
    for (int round = 1; round <= 3; ++round) {
        print("synchronous", round, run_page(false, delay));
        print("signer", round, run_page(true, delay));
    }
    return 0;
}
