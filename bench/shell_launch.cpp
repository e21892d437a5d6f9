// Launch to the sign-in screen painted: the real start-up sequence (panic hook,
// log, config record, window, setup hook) with the embedded UI, timed from
// before fork/exec of the process until the page's first contentful paint,
// which is the sign-in screen (the entry page holds it, rendered at build time,
// or else an empty root until the UI renders into it); and until the screen
// answers a real click: from the moment the register button is in the page,
// the X server's test extension clicks it again and again (one click per
// round trip to the page) until the page shows its answer (the status line
// "先填员工编号"), stamped at the next animation frame. No WebDriver: the
// page's own timing is read and compared on the wall clock.
// Beside it in the same run, the floor: a bare GTK window with a web view set
// up as the program sets up its own (compositing off where there is no GPU
// render node, the page from a secure, CORS-enabled custom scheme) showing a
// trivial page with the same button only, whose click adds the same status
// line; timed the same way.
// Median of 10 launches each, alternating (a first, uncounted one warms the file cache).
// Given directories of built UI files, the bare engine also loads each of them
// (served from memory through its scheme), to compare builds of the UI
// without rebuilding the program.
//   xvfb-run -a bench_shell_launch [rounds] [ui-dir ...]
// With --hold FD it is the bare engine, set up the same way, with an empty page
// that stays open: it writes one byte to FD once loaded (window_memory's
// floor); --hold-default FD is the same with the engine's default settings
// and the page loaded as text, to show what the settings change.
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
#include "webview/gtk/web_process_memory.h"
#include "webview/window.h"

// Last: Xlib defines macros (Status, None, …) that other headers use as names.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

using namespace vantor;

namespace {

// Wall-clock stamps (ms since the epoch): load finished, first contentful paint;
// and, from the page's own timing, where the time inside the page went.
struct Stamps {
    double loaded = 0;
    double painted = 0;
    double page_start = 0;  // navigation start in the web process
    double evaluated = 0;   // DOMContentLoaded: module scripts have run
    double answered = 0;    // the frame after the page answered a real click on the register button
    double clicks = 0;      // clicks sent until then
};

double now_epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Resolves with epoch times: first contentful paint (waiting for it if need
// be), navigation start, DOMContentLoaded.
constexpr const char* kPaintScript = R"JS(
return await new Promise((resolve) => {
  const o = performance.timeOrigin;
  const nav = performance.getEntriesByType('navigation')[0];
  const done = (e) => resolve([o + e.startTime, o, o + (nav ? nav.domContentLoadedEventStart : 0)]);
  const seen = performance.getEntriesByName('first-contentful-paint')[0];
  if (seen) return done(seen);
  new PerformanceObserver((list, obs) => {
    const e = list.getEntriesByName('first-contentful-paint')[0];
    if (e) { obs.disconnect(); done(e); }
  }).observe({ type: 'paint', buffered: true });
});
)JS";

// The register button's centre in the view, once it is in the page (else
// null); the first time it is found, a watch for the page's answer starts:
// the status line, stamped at the animation frame after it appeared.
constexpr const char* kFindButton = R"JS(
(() => {
  const b = Array.from(document.querySelectorAll('button')).find((x) => x.textContent === '1. 注册本机设备');
  if (!b) return null;
  if (!window.__benchAnswer) {
    window.__benchAnswer = { at: 0 };
    const seen = () => {
      if (window.__benchAnswer.at || window.__benchAnswer.pending) return;
      const s = document.querySelector('[role=status]');
      if (!s || s.textContent.indexOf('先填员工编号') < 0) return;
      window.__benchAnswer.pending = true;
      requestAnimationFrame(() => { window.__benchAnswer.at = performance.timeOrigin + performance.now(); });
    };
    new MutationObserver(seen).observe(document, { childList: true, subtree: true, characterData: true });
  }
  const r = b.getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
})()
)JS";

int g_out = -1;
Stamps g_stamps;
bool g_painted = false;

void report_if_done() {
    if (!g_painted || g_stamps.answered == 0) return;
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
            g_object_unref(v);
            g_painted = true;
            report_if_done();
        },
        nullptr);
}

// Clicks the register button through the X server's test extension until the
// page answers: one step per round trip to the page, so clicks never pile up
// while the page is busy.
struct Clicker {
    WebKitWebView* view = nullptr;
    bool pending = false;
    bool found = false;
    double x = 0, y = 0;  // in the view
};
Clicker g_clicker;

void click_at_button() {
    GtkWidget* w = GTK_WIDGET(g_clicker.view);
    GdkWindow* win = gtk_widget_get_window(w);
    if (!win) return;
    int ox = 0, oy = 0;
    gdk_window_get_origin(win, &ox, &oy);
    if (!gtk_widget_get_has_window(w)) {
        GtkAllocation a;
        gtk_widget_get_allocation(w, &a);
        ox += a.x;
        oy += a.y;
    }
    Display* d = GDK_DISPLAY_XDISPLAY(gtk_widget_get_display(w));
    XTestFakeMotionEvent(d, -1, ox + static_cast<int>(g_clicker.x), oy + static_cast<int>(g_clicker.y), 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    g_stamps.clicks += 1;
}

void on_step_result(GObject* source, GAsyncResult* res, gpointer) {
    g_clicker.pending = false;
    JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
    if (!v) return;  // the document went (a navigation); ask again
    if (!g_clicker.found) {
        if (jsc_value_is_array(v)) {
            JSCValue* x = jsc_value_object_get_property_at_index(v, 0);
            JSCValue* y = jsc_value_object_get_property_at_index(v, 1);
            g_clicker.x = jsc_value_to_double(x);
            g_clicker.y = jsc_value_to_double(y);
            g_object_unref(x);
            g_object_unref(y);
            g_clicker.found = true;
        }
    } else if (jsc_value_is_number(v) && jsc_value_to_double(v) > 0) {
        g_stamps.answered = jsc_value_to_double(v);
    }
    g_object_unref(v);
    if (g_stamps.answered > 0) report_if_done();
}

gboolean click_step(gpointer) {
    if (g_stamps.answered > 0) return G_SOURCE_REMOVE;
    if (g_clicker.pending || !gtk_widget_get_mapped(GTK_WIDGET(g_clicker.view))) return G_SOURCE_CONTINUE;
    const char* script = kFindButton;
    if (g_clicker.found) {
        click_at_button();
        script = "window.__benchAnswer ? window.__benchAnswer.at : 0";
    }
    g_clicker.pending = true;
    webkit_web_view_evaluate_javascript(g_clicker.view, script, -1, nullptr, nullptr, nullptr, on_step_result, nullptr);
    return G_SOURCE_CONTINUE;
}

void start_clicking(WebKitWebView* view) {
    g_clicker.view = view;
    g_timeout_add(1, click_step, nullptr);
    // A page that never paints or never answers fails the launch instead of holding the benchmark.
    g_timeout_add_seconds(60, +[](gpointer) -> gboolean { std::_Exit(5); }, nullptr);
}

// The program's window is made inside its start-up sequence: its web view is
// looked for from the first turn of the main loop.
gboolean find_program_view(gpointer) {
    GList* tops = gtk_window_list_toplevels();
    WebKitWebView* found = nullptr;
    for (GList* l = tops; l && !found; l = l->next) {
        GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
        if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(tops);
    if (!found) return G_SOURCE_CONTINUE;
    start_clicking(found);
    return G_SOURCE_REMOVE;
}

// What the bare engine serves under its scheme: files of a built UI, or one page from memory.
std::string g_dir;
std::string g_page;

void serve_file(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    gchar* body = nullptr;
    gsize size = 0;
    if (g_dir.empty() && path == "/index.html") {
        body = g_strdup(g_page.c_str());
        size = g_page.size();
    } else if (g_dir.empty() || path.find("..") != std::string::npos ||
               !g_file_get_contents((g_dir + path).c_str(), &body, &size, nullptr)) {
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

// A GPU render node; without one the program turns compositing off.
bool has_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) found = found || g_str_has_prefix(name, "renderD");
    g_dir_close(dir);
    return found;
}

// The bare engine in a 1440×900 window, set up as the program sets up its web
// view (matched) or with the engine's defaults, the page loaded as text.
WebKitWebView* bare_view(bool matched, const std::string& page) {
    gtk_init(nullptr, nullptr);
    // Script in the interpreter only, as the program's web process runs it.
    if (matched) {
        g_setenv("JSC_useJIT", "0", FALSE);
        g_setenv("JSC_useDFGJIT", "0", FALSE);
        // glibc's allocator as the program's web process has it.
        g_setenv("MALLOC_MMAP_THRESHOLD_", "65536", FALSE);
    }
    WebKitWebContext* ctx = nullptr;
    if (matched) {
        // The program's memory-pressure settings for its web process (an empty page never reaches them).
        WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new_ephemeral();
        WebKitMemoryPressureSettings* memory = vantor::webview::new_web_process_memory_settings();
        ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", mgr, "memory-pressure-settings", memory, nullptr));
        webkit_memory_pressure_settings_free(memory);
        g_object_unref(mgr);
    } else {
        ctx = webkit_web_context_new_ephemeral();
    }
    WebKitSettings* settings = webkit_settings_new();
    if (matched) {
        webkit_web_context_register_uri_scheme(ctx, "bench", serve_file, nullptr, nullptr);
        WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
        webkit_security_manager_register_uri_scheme_as_secure(sm, "bench");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "bench");
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        if (!has_render_node())
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "settings", settings, nullptr));
    g_object_unref(settings);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1440, 900);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show_all(win);
    if (matched) {
        g_page = page;
        webkit_web_view_load_uri(view, "bench://app/index.html");
    } else {
        webkit_web_view_load_html(view, page.c_str(), "http://localhost/");
    }
    return view;
}

// The floor's page: the same button, answering a click with the same status line.
constexpr const char* kButtonPage =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"></head><body>"
    "<button onclick=\"var s=document.createElement('div');s.setAttribute('role','status');"
    "s.textContent='先填员工编号';document.body.appendChild(s)\">1. 注册本机设备</button></body></html>";

// The bare engine: a trivial page with the button only, or, given a directory, the UI built into it.
[[noreturn]] void floor_child(int fd, const char* dir = nullptr) {
    g_out = fd;
    if (dir) g_dir = dir;
    WebKitWebView* view = bare_view(true, kButtonPage);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
                         if (e == WEBKIT_LOAD_FINISHED) read_paint(v);
                     }),
                     nullptr);
    start_clicking(view);
    gtk_main();
    std::_Exit(3);
}

struct Figures {
    double painted = -1;     // launch → first contentful paint, median
    double loaded = -1;      // launch → load finished, median
    double page_start = -1;  // launch → navigation start
    double evaluated = -1;   // navigation start → DOMContentLoaded
    double in_page = -1;     // navigation start → first contentful paint
    double answered_in_page = -1;  // navigation start → a click answered
    double answered = -1;    // launch → a click answered
    double clicks = -1;      // clicks sent until then
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Mode {
    const char* flag;
    std::string dir;  // --bare-ui only
    std::vector<double> painted, loaded, page_start, evaluated, in_page, answered_in_page, answered, clicks;
    Figures figures() const {
        if (painted.empty()) return {};
        return {median(painted), median(loaded), median(page_start), median(evaluated), median(in_page), median(answered_in_page), median(answered),
                median(clicks)};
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
    m.answered.push_back(s.answered - t0);
    m.answered_in_page.push_back(s.answered - s.page_start);
    m.clicks.push_back(s.clicks);
    return true;
}

}  // namespace

[[noreturn]] void hold_child(int fd, const char* dir, bool matched) {
    if (dir) g_dir = dir;
    WebKitWebView* view = bare_view(matched, "<!doctype html><html><body></body></html>");
    static int out = fd;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                         char c = 'L';
                         if (e == WEBKIT_LOAD_FINISHED && write(out, &c, 1) != 1) std::_Exit(2);
                     }),
                     nullptr);
    gtk_main();
    std::_Exit(0);
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) floor_child(std::atoi(argv[2]));
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--hold") == 0)
        hold_child(std::atoi(argv[2]), argc == 4 ? argv[3] : nullptr, true);
    if (argc == 3 && std::strcmp(argv[1], "--hold-default") == 0) hold_child(std::atoi(argv[2]), nullptr, false);
    if (argc == 4 && std::strcmp(argv[1], "--bare-ui") == 0) floor_child(std::atoi(argv[2]), argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        g_out = std::atoi(argv[2]);
        shell::RunOptions options;
        options.on_page_loaded = [](webview::Window& w) {
            if (w.label() != "main" || g_painted) return;
            auto* win = static_cast<GtkWindow*>(w.native_handle());
            read_paint(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(win))));
        };
        g_timeout_add(1, find_program_view, nullptr);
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
            "floor, bare engine set up as vantor (same settings, custom scheme) with the same button only %.1f ms (%.2fx)\n",
            round, ours.painted, floor.painted, ours.painted / floor.painted);
        std::printf(
            "         fork/exec → first real click answered (X test clicks on the button until the status line shows): "
            "vantor %.1f ms (%.2fx the floor's paint, %.0f clicks); floor %.1f ms (%.2fx its paint)\n",
            ours.answered, ours.answered / floor.painted, ours.clicks, floor.answered, floor.answered / floor.painted);
        std::printf("         fork/exec → load finished: vantor %.1f ms; floor %.1f ms\n", ours.loaded, floor.loaded);
        std::printf(
            "         fork/exec → navigation start: vantor %.1f ms; floor %.1f ms. From navigation start, vantor: "
            "scripts run (DOMContentLoaded) %.1f, painted %.1f, click answered %.1f ms; floor painted %.1f, click answered %.1f ms\n",
            ours.page_start, floor.page_start, ours.evaluated, ours.in_page, ours.answered_in_page, floor.in_page,
            floor.answered_in_page);
        for (size_t k = 2; k < modes.size(); ++k) {
            Figures bare = modes[k].figures();
            std::printf("         bare engine loading %s: painted %.1f ms (%.2fx the floor), click answered %.1f ms; from navigation "
                        "start: scripts run %.1f, painted %.1f, click answered %.1f ms\n",
                        modes[k].dir.c_str(), bare.painted, bare.painted / floor.painted, bare.answered, bare.evaluated,
                        bare.in_page, bare.answered_in_page);
        }
    }
    std::filesystem::remove_all(data);
    return 0;
}
