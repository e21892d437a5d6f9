// Launch to the sign-in screen painted: the real start-up sequence (panic hook,
// log, config record, window, setup hook) with the embedded UI, timed from
// before fork/exec of the process until the page's first contentful paint,
// which is the sign-in screen (the entry page holds it, rendered at build time,
// or else an empty root until the UI renders into it); and until the screen is
// interactive: React's handlers attached to the register button and the
// build-time copy fully taken over. No WebDriver: the page's own timing is read
// once the load has finished and compared on the wall clock.
// Beside it in the same run, the floor: a bare GTK window with a web view
// loading a trivial page with the same button only, timed the same way.
// Median of 10 launches each, alternating (a first, uncounted one warms the file cache).
// Given directories of built UI files, the bare engine also loads each of them
// (served from memory through a scheme of its own), to compare builds of the UI
// without rebuilding the program.
//   xvfb-run -a bench_shell_launch [rounds] [ui-dir ...]
// With --hold FD it is the bare engine with an empty page that stays open: it
// writes one byte to FD once loaded (window_memory's floor).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/run.h"
#include "webview/window.h"

using namespace vantor;

namespace {

// Wall-clock stamps (ms since the epoch): load finished, first contentful paint;
// and, from the page's own timing, where the time inside the page went.
struct Stamps {
    double loaded = 0;
    double painted = 0;
    double page_start = 0;   // navigation start in the web process
    double evaluated = 0;    // DOMContentLoaded: module scripts have run
    double interactive = 0;  // the register button answers clicks
};

double now_epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Resolves with epoch times: first contentful paint (waiting for it if need be),
// navigation start, DOMContentLoaded, interactive. Interactive is looked for
// after every task from the moment the load has finished (hydration changes
// nothing in the document to observe); a button already interactive by then
// counts at the load's end, so that figure is an upper bound by at most the
// load event's own time. `ready` is the check of ui/test/signInReady.mjs.
constexpr const char* kPaintScript = R"JS(
const interactive = await new Promise((resolve) => {
  const ready = () => {
    const b = Array.from(document.querySelectorAll('button')).find((x) => x.textContent === '1. 注册本机设备');
    if (!b || b.disabled) return false;
    const root = document.getElementById('root');
    if (!root) return true;
    if (!Object.keys(b).some((k) => k.startsWith('__reactProps$'))) return false;
    const key = Object.keys(root).find((k) => k.startsWith('__reactContainer$'));
    const fiberRoot = key && root[key] && root[key].stateNode;
    return !!fiberRoot && !(fiberRoot.current && fiberRoot.current.memoizedState && fiberRoot.current.memoizedState.isDehydrated);
  };
  const check = () => (ready() ? resolve(performance.timeOrigin + performance.now()) : setTimeout(check, 0));
  check();
});
return await new Promise((resolve) => {
  const o = performance.timeOrigin;
  const nav = performance.getEntriesByType('navigation')[0];
  const done = (e) => resolve([o + e.startTime, o, o + (nav ? nav.domContentLoadedEventStart : 0), interactive]);
  const seen = performance.getEntriesByName('first-contentful-paint')[0];
  if (seen) return done(seen);
  new PerformanceObserver((list, obs) => {
    const e = list.getEntriesByName('first-contentful-paint')[0];
    if (e) { obs.disconnect(); done(e); }
  }).observe({ type: 'paint', buffered: true });
});
)JS";

int g_out = -1;
Stamps g_stamps;

void report_and_exit() {
    if (write(g_out, &g_stamps, sizeof g_stamps) != static_cast<ssize_t>(sizeof g_stamps)) std::_Exit(2);
    std::fflush(nullptr);
    std::_Exit(0);
}

void read_paint(WebKitWebView* view) {
    g_stamps.loaded = now_epoch_ms();
    webkit_web_view_call_async_javascript_function(
        view, kPaintScript, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer) {
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (!v) std::_Exit(4);
            auto at = [v](int i) {
                JSCValue* x = jsc_value_object_get_property_at_index(v, i);
                double d = jsc_value_to_double(x);
                g_object_unref(x);
                return d;
            };
            g_stamps.painted = at(0);
            g_stamps.page_start = at(1);
            g_stamps.evaluated = at(2);
            g_stamps.interactive = at(3);
            g_object_unref(v);
            report_and_exit();
        },
        nullptr);
}

std::string g_dir;

void serve_file(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    gchar* body = nullptr;
    gsize size = 0;
    if (path.find("..") != std::string::npos || !g_file_get_contents((g_dir + path).c_str(), &body, &size, nullptr)) {
        GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
        return;
    }
    const char* mime = path.ends_with(".js")    ? "text/javascript"
                       : path.ends_with(".svg") ? "image/svg+xml"
                       : path.ends_with(".png") ? "image/png"
                                                : "text/html";
    GInputStream* in = g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, in, static_cast<gint64>(size), mime);
    g_object_unref(in);
}

// The bare engine: a trivial page with the button only, or, given a directory, the UI built into it.
[[noreturn]] void floor_child(int fd, const char* dir = nullptr) {
    g_out = fd;
    gtk_init(nullptr, nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
    if (dir) {
        g_dir = dir;
        webkit_web_context_register_uri_scheme(ctx, "bench", serve_file, nullptr, nullptr);
        WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
        webkit_security_manager_register_uri_scheme_as_secure(sm, "bench");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "bench");
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1440, 900);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show_all(win);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                         if (e == WEBKIT_LOAD_FINISHED) read_paint(v);
                     }),
                     nullptr);
    if (dir)
        webkit_web_view_load_uri(view, "bench://app/index.html");
    else
        webkit_web_view_load_html(view, "<!doctype html><html><body><button>1. 注册本机设备</button></body></html>",
                                  "http://localhost/");
    gtk_main();
    std::_Exit(3);
}

struct Figures {
    double painted = -1;     // launch → first contentful paint, median
    double loaded = -1;      // launch → load finished, median
    double page_start = -1;  // launch → navigation start
    double evaluated = -1;   // navigation start → DOMContentLoaded
    double in_page = -1;     // navigation start → first contentful paint
    double interactive = -1; // launch → interactive
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Mode {
    const char* flag;
    std::string dir;  // --bare-ui only
    std::vector<double> painted, loaded, page_start, evaluated, in_page, interactive;
    Figures figures() const {
        if (painted.empty()) return {};
        return {median(painted), median(loaded), median(page_start), median(evaluated), median(in_page), median(interactive)};
    }
};

// One launch of the given mode; false when it failed.
bool launch(char* self, Mode& m, bool count) {
    int p[2];
    if (pipe(p) != 0) return false;
    double t0 = now_epoch_ms();
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string fd = std::to_string(p[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl("/proc/self/exe", self, m.flag, fd.c_str(), m.dir.empty() ? nullptr : m.dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(p[1]);
    Stamps s;
    ssize_t n = read(p[0], &s, sizeof s);
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n != static_cast<ssize_t>(sizeof s)) return false;
    if (!count) return true;
    m.painted.push_back(s.painted - t0);
    m.loaded.push_back(s.loaded - t0);
    m.page_start.push_back(s.page_start - t0);
    m.evaluated.push_back(s.evaluated - s.page_start);
    m.in_page.push_back(s.painted - s.page_start);
    m.interactive.push_back(s.interactive - t0);
    return true;
}

}  // namespace

[[noreturn]] void hold_child(int fd, const char* dir) {
    gtk_init(nullptr, nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
    if (dir) {
        g_dir = dir;
        webkit_web_context_register_uri_scheme(ctx, "bench", serve_file, nullptr, nullptr);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1440, 900);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show_all(win);
    static int out = fd;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                         char c = 'L';
                         if (e == WEBKIT_LOAD_FINISHED && write(out, &c, 1) != 1) std::_Exit(2);
                     }),
                     nullptr);
    if (dir)
        webkit_web_view_load_uri(view, "bench://app/index.html");
    else
        webkit_web_view_load_html(view, "<!doctype html><html><body></body></html>", "http://localhost/");
    gtk_main();
    std::_Exit(0);
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) floor_child(std::atoi(argv[2]));
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--hold") == 0)
        hold_child(std::atoi(argv[2]), argc == 4 ? argv[3] : nullptr);
    if (argc == 4 && std::strcmp(argv[1], "--bare-ui") == 0) floor_child(std::atoi(argv[2]), argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        g_out = std::atoi(argv[2]);
        shell::RunOptions options;
        options.on_page_loaded = [](webview::Window& w) {
            if (w.label() != "main") return;
            auto* win = static_cast<GtkWindow*>(w.native_handle());
            read_paint(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(win))));
        };
        return shell::run(options);
    }
    int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 2;
    std::vector<std::string> dirs;
    for (int i = 2; i < argc; ++i) dirs.push_back(std::filesystem::absolute(argv[i]).string());
    auto data = std::filesystem::temp_directory_path() / ("vantor-launch-" + std::to_string(getpid()));
    setenv("LOCALAPPDATA", data.c_str(), 1);
    // Launches alternate between the modes so that load on the machine hits all alike.
    for (int round = 1; round <= rounds; ++round) {
        std::vector<Mode> modes{{"--floor", {}}, {"--child", {}}};
        for (const auto& d : dirs) modes.push_back({"--bare-ui", d});
        bool ok = true;
        for (int i = 0; i < 11 && ok; ++i)  // the first of each warms the file cache and the engine's data directory
            for (auto& m : modes) ok = ok && launch(argv[0], m, i > 0);
        if (!ok) {
            std::printf("round %d: a launch failed\n", round);
            continue;
        }
        Figures floor = modes[0].figures();
        Figures ours = modes[1].figures();
        std::printf(
            "round %d, fork/exec → sign-in screen painted (first contentful paint), median of 10: vantor %.1f ms; "
            "floor, bare engine with the same button only %.1f ms (%.2fx)\n",
            round, ours.painted, floor.painted, ours.painted / floor.painted);
        std::printf("         fork/exec → sign-in screen interactive: vantor %.1f ms (%.2fx the floor's paint); floor %.1f ms\n",
                    ours.interactive, ours.interactive / floor.painted, floor.interactive);
        std::printf("         fork/exec → load finished: vantor %.1f ms; floor %.1f ms\n", ours.loaded, floor.loaded);
        std::printf(
            "         fork/exec → navigation start: vantor %.1f ms; floor %.1f ms. From navigation start, vantor: "
            "scripts run (DOMContentLoaded) %.1f, painted %.1f ms; floor painted %.1f ms\n",
            ours.page_start, floor.page_start, ours.evaluated, ours.in_page, floor.in_page);
        for (size_t k = 2; k < modes.size(); ++k) {
            Figures bare = modes[k].figures();
            std::printf("         bare engine loading %s: painted %.1f ms (%.2fx the floor), interactive %.1f ms; from navigation "
                        "start: scripts run %.1f, painted %.1f ms\n",
                        modes[k].dir.c_str(), bare.painted, bare.painted / floor.painted, bare.interactive, bare.evaluated,
                        bare.in_page);
        }
    }
    std::filesystem::remove_all(data);
    return 0;
}
