// Events reaching a page listener: one producer thread emits 1,000,000
// events with an 80-byte line each; the page counts them and checks order.
// Prints events per second and the growth of peak resident memory.
//   xvfb-run -a bench_webview_events
#include <sys/resource.h>

#include <brotli/encode.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/json.h"
#include "webview/app.h"

using namespace vantor;

namespace {

long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

constexpr const char* kIndex = R"(<!doctype html><html><head><script src="e.js"></script></head><body></body></html>)";
constexpr const char* kPage = R"JS(
let n = 0, ordered = true;
window.__VANTOR__.listen('vantor://runner', (p) => {
  if (p.seq !== n) ordered = false;
  n++;
  if (n === 1000000) window.__VANTOR__.invoke('done', { n, ordered });
});
window.__VANTOR__.invoke('ready', {});
)JS";

struct Packed {
    std::string data;
    std::size_t size;
};

Packed pack(const std::string& s) {
    std::string out(BrotliEncoderMaxCompressedSize(s.size()) + 16, '\0');
    std::size_t n = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                          reinterpret_cast<const uint8_t*>(s.data()), &n, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return {out, s.size()};
}

}  // namespace

int main() {
    Packed index = pack(kIndex), page = pack(kPage);
    webview::EmbeddedAsset assets[] = {
        {"/index.html", "text/html", reinterpret_cast<const unsigned char*>(index.data.data()), index.data.size(), index.size},
        {"/e.js", "text/javascript", reinterpret_cast<const unsigned char*>(page.data.data()), page.data.size(), page.size},
    };
    webview::AppConfig cfg;
    webview::WindowConfig w;
    w.title = "events";
    cfg.windows = {w};
    cfg.assets = assets;

    std::thread producer;
    std::chrono::steady_clock::time_point t0, t1;
    long rss_before = 0;
    Json result;
    const std::string line(80, 'x');
    auto app = webview::App::create(
        [&](webview::App& app, webview::Request& req, std::shared_ptr<webview::Responder> r) {
            if (req.command == "ready") {
                rss_before = peak_rss_kb();
                auto sink = app.events();
                t0 = std::chrono::steady_clock::now();
                producer = std::thread([sink, &line] {
                    for (int i = 0; i < 1000000; ++i) {
                        Json p = Json::object();
                        p["line"] = line;
                        p["seq"] = i;
                        p["stream"] = "stdout";
                        sink->emit("vantor://runner", to_compact(p));
                    }
                });
            } else if (req.command == "done") {
                t1 = std::chrono::steady_clock::now();
                result = req.args;
                app.quit();
            } else {
                return false;
            }
            r->resolve("null");
            return true;
        },
        nullptr);
    (void)app->run(cfg);
    if (producer.joinable()) producer.join();
    double secs = std::chrono::duration<double>(t1 - t0).count();
    std::printf("1,000,000 events of an 80-byte line: %.0f events/s reached the page listener (%s), "
                "peak resident memory grew by %.1f MB\n",
                1e6 / secs, result.value("ordered", false) ? "all in order" : "OUT OF ORDER",
                (peak_rss_kb() - rss_before) / 1024.0);
    return 0;
}
