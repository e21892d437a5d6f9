// Bridge round trip from the page: 1,000 sequential invokes of a trivial
// command, beside the bare WebKitGTK message-reply round trip (the engine's
// floor) in the same run; then 10,000 invokes issued at once.
//   xvfb-run -a bench_webview_bridge
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <chrono>
#include <string>

#include "core/json.h"
#include "webview/app.h"

using namespace vantor;

namespace {

// performance.now() is coarse in the engine, so per-call times are taken
// natively: with sequential calls, the gap between two arrivals is one full
// round trip (page -> shell -> page -> shell).
std::vector<std::uint64_t> g_arrivals;

// Calls 0 to 199 are warm-up and 200 to 1199 are the timed ones, so gaps 201 to 1200 make 1,000
// samples. Arrival 1200 is the report message in bare_floor() and the first of the concurrent
// invokes in ours(); the upper bound keeps the remaining concurrent ones out of the median.
double median_gap_us() {
    std::vector<double> gaps;
    // Skip the warm-up calls.
    for (std::size_t i = 201; i < g_arrivals.size() && i < 1201; ++i)
        gaps.push_back(static_cast<double>(g_arrivals[i] - g_arrivals[i - 1]) / 1000.0);
    // Both measurements share this vector and rely on index 0 being their first warm-up call, so
    // it is emptied as soon as the gaps are copied.
    g_arrivals.clear();
    if (gaps.empty()) return 0;
    // Only the middle element is needed, so a partial ordering does; with 1,000 gaps it is the one
    // at index 500.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
}

// Per-call times in microseconds, then the median, the mean and the
// concurrent total. `call` is the expression that makes one round trip.
std::string measure_script(const char* call, bool concurrent, const char* report) {
    // Times in the page are in milliseconds. mean_us needs no conversion because there are 1,000
    // calls: a total of 150 ms is 150 us per call. concurrent_ms stays -1 when that part is
    // switched off.
    std::string s = R"JS(
(async () => {
  const call = () => CALL;
  for (let i = 0; i < 200; i++) await call();  // warm up
  const t = [];
  const start = performance.now();
  for (let i = 0; i < 1000; i++) { const a = performance.now(); await call(); t.push(performance.now() - a); }
  const total = performance.now() - start;
  t.sort((x, y) => x - y);
  const out = { median_us: t[500] * 1000, mean_us: total, concurrent_ms: -1 };
  if (CONCURRENT) {
    const c0 = performance.now();
    await Promise.all(Array.from({ length: 10000 }, () => call()));
    out.concurrent_ms = performance.now() - c0;
  }
  await REPORT(JSON.stringify(out));
})();
)JS";
    // Each placeholder stands once in the template, and find is case-sensitive, so the lower-case
    // "call" is left alone. Replacements run in this order on the growing text: an inserted
    // expression must not contain a later placeholder.
    s.replace(s.find("CALL"), 4, call);
    s.replace(s.find("CONCURRENT"), 10, concurrent ? "true" : "false");
    s.replace(s.find("REPORT"), 6, report);
    return s;
}

using FloorReport = std::pair<bool, std::string>;

// Set by bare_floor() and ours() at the end of each run and read by main right after.
double floor_median = 0, ours_median = 0;

// Opens a plain web view without the app layer and turns the GTK main loop by hand, first until
// the page has loaded and then until the script has reported.
Json bare_floor() {
    FloorReport report;
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-with-reply-received::floor",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* reply, gpointer p) {
                         g_arrivals.push_back(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count()));
                         char* text = jsc_value_to_string(v);
                         // A leading 'R' marks the final report, with the JSON after it; the pings
                         // start with '7'. The report was already counted as an arrival above, and
                         // it closes the last timed gap.
                         if (text[0] == 'R') {
                             auto* st = static_cast<FloorReport*>(p);
                             st->first = true;
                             st->second = text + 1;
                         }
                         g_free(text);
                         // Pings and the report alike get a reply, since the script awaits each
                         // message before it goes on.
                         JSCValue* r = jsc_value_new_string(jsc_value_get_context(v), "1null");
                         webkit_script_message_reply_return_value(reply, r);
                         g_object_unref(r);
                         // TRUE tells WebKit that the message was handled here and the reply taken
                         // care of.
                         return TRUE;
                     }),
                     &report);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "floor", nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, nullptr));
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show_all(win);
    // The signal handlers hold plain pointers to st and report, so both must live until the window
    // is destroyed below.
    struct State {
        bool loaded = false, done = false;
        std::string result;
    } st;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                         if (e == WEBKIT_LOAD_FINISHED) static_cast<State*>(p)->loaded = true;
                     }),
                     &st);
    // Loading starts only after load-changed is connected, so the finished event can't be missed.
    webkit_web_view_load_html(view, "<!doctype html><html><body>floor</body></html>", "http://localhost/");
    while (!st.loaded) gtk_main_iteration_do(TRUE);
    std::string script = measure_script("window.webkit.messageHandlers.floor.postMessage('7:ping{}')", false,
                                        "((t) => window.webkit.messageHandlers.floor.postMessage('R' + t))");
    // The script's own result is ignored: it is asynchronous and hands over its figures through
    // the message handler.
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    while (!report.first) gtk_main_iteration_do(TRUE);
    st.result = report.second;
    floor_median = median_gap_us();
    // Destroying the window takes the view inside it along; the content manager and the context
    // are references held here and are released separately.
    gtk_widget_destroy(win);
    g_object_unref(ucm);
    g_object_unref(ctx);
    return Json::parse(st.result.empty() ? "{}" : st.result);
}

// Runs the same script through the app's invoke path, so that both medians come from the same
// sequence of 200 and 1,000 calls.
Json ours() {
    static const std::string index = "<!doctype html><html><body>bridge</body></html>";
    std::string packed(BrotliEncoderMaxCompressedSize(index.size()) + 16, '\0');
    // n goes in as the buffer's capacity and comes out as the compressed length. The asset
    // therefore takes n, not packed.size(), and points straight into packed, which must outlive
    // run().
    std::size_t n = packed.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, index.size(),
                          reinterpret_cast<const uint8_t*>(index.data()), &n, reinterpret_cast<uint8_t*>(packed.data()));
    webview::EmbeddedAsset asset{"/index.html", "text/html", reinterpret_cast<const unsigned char*>(packed.data()), n,
                                 index.size()};
    webview::AppConfig cfg;
    webview::WindowConfig w;
    w.title = "bench";
    cfg.windows = {w};
    cfg.assets = std::span<const webview::EmbeddedAsset>(&asset, 1);
    Json result;
    auto app = webview::App::create(
        [&](webview::App& app, webview::Request& req, Answer r) {
            // Handled before the arrival is recorded, so the report adds no sample. It is answered
            // first, and then quit() ends the run() below.
            if (req.command == "report") {
                result = Json::parse(req.args["r"].get<std::string>());
                r.resolve("null");
                app.quit();
                return;
            }
            if (req.command != "ping") return r.reject("未知命令: " + req.command);
            // The time is taken before the answer goes out, so each gap covers one whole trip,
            // including the page's own turn.
            g_arrivals.push_back(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count()));
            r.resolve("null");
            return;
        },
        nullptr);
    // The script starts from the page-loaded callback, when the page can already call invoke.
    app->on_page_loaded([&](webview::Window& win) {
        win.evaluate(measure_script("window.__VANTOR__.invoke('ping', {})", true,
                                    "((t) => window.__VANTOR__.invoke('report', { r: t }))"),
                     [](Result<std::string>) {});
    });
    (void)app->run(cfg);
    ours_median = median_gap_us();
    return result;
}

}  // namespace

int main() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // Alternate the two so that load on the machine hits both alike.
    for (int round = 1; round <= 3; ++round) {
        // A ratio of 1.50 means that an invoke takes one and a half times as long as the bare
        // round trip; without a floor figure it prints as 0.00.
        Json floor = bare_floor();
        double fm = floor_median;
        Json mine = ours();
        double om = ours_median;
        std::printf("round %d: bare WebKitGTK message-reply median %.1f us/call; vantor invoke median %.1f us/call "
                    "(%.2f x the floor); 10,000 invokes at once %.0f ms\n",
                    round, fm, om, fm > 0 ? om / fm : 0.0, mine.value("concurrent_ms", -1.0));
    }
    return 0;
}
