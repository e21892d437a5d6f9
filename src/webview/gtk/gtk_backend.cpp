// WebKitGTK 4.1 (GTK 3) backend of the web-view shell.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/main_thread_boundary.h"
#include "webview/app_icon.h"
#include "webview/backend.h"
#include "webview/bridge_protocol.h"
#include "webview/context_menu_policy.h"
#include "webview/gtk/gtk_downloads.h"
#include "webview/gtk/page_memory_message.h"
#include "webview/gtk/web_process_memory.h"
#include "webview/gtk/webkit_transport.h"
#include "webview/idle_collection.h"
#include "webview/posted_tasks.h"

namespace vantor::webview {

namespace {

// A GPU render node, without which WebKit's compositor runs on software GL.
bool has_render_node() {
    // A missing or unreadable directory counts as no render node, and the window then turns
    // hardware acceleration off.
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) found = found || g_str_has_prefix(name, "renderD");
    g_dir_close(dir);
    return found;
}

// web-extensions/ beside our own file when it holds the page-memory extension, else empty.
std::string web_extensions_dir() {
    // If the link cannot be read, the result is empty, no extension directory is set and idle
    // collection stays off.
    gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (!exe) return {};
    gchar* dir = g_path_get_dirname(exe);
    gchar* ext = g_build_filename(dir, kWebExtensionsFolder, nullptr);
    gchar* lib = g_build_filename(ext, kPageMemoryExtension, nullptr);
    // The path is copied into the string here, before the buffers it came from are freed below.
    std::string out = g_file_test(lib, G_FILE_TEST_IS_REGULAR) ? ext : "";
    g_free(lib);
    g_free(ext);
    g_free(dir);
    g_free(exe);
    return out;
}

// How long the window stays quiet before its page's garbage is collected.
constexpr std::chrono::milliseconds kQuietBeforeCollection{2000};

// The application icon at each embedded size, decoded once; the window manager
// takes the size it needs.
GList* app_icon_list() {
    // The list is built on the first call and kept for the life of the process, so callers must
    // not free it. An image that fails to decode is left out, and with none left the list is null
    // and the window gets no icon.
    static GList* list = [] {
        GList* l = nullptr;
        for (auto png : app_icon_pngs()) {
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
            if (!loader) continue;
            if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
                // The loader owns its pixbuf, so the list takes a reference of its own before the
                // loader is released.
                if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) l = g_list_append(l, g_object_ref(p));
            } else {
                // GdkPixbufLoader wants to be closed before its last reference goes, also after a
                // failed write.
                gdk_pixbuf_loader_close(loader, nullptr);
            }
            g_object_unref(loader);
        }
        return l;
    }();
    return list;
}

// Carries the answer to one script message. It holds references to WebKit's reply object and the
// script context, because the host may answer long after the signal handler has returned; the
// destructor gives both back whether or not anything was sent.
class GtkReply : public ReplyChannel {
public:
    GtkReply(WebKitScriptMessageReply* reply, JSCContext* ctx)
        : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
    ~GtkReply() override {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(ctx_);
    }
    void send(std::string_view text) override {
        // The text travels with its explicit length and is copied, so it needs no terminator and
        // the caller's view has to last just for this call.
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* v = jsc_value_new_string_from_bytes(ctx_, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply_, v);
        g_object_unref(v);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* ctx_;
};

class GtkBackend;

// One top-level window with its web view. The object can outlive its widgets: when GTK destroys
// them, on_destroy sets window_ and view_ to null together, and the methods that may be called
// later test for that. After closing, size() answers 0, 0, url() answers an empty string, and
// evaluate() and deliver_events() complete their callbacks at once.
class GtkWebWindow : public Window {
public:
    GtkWebWindow(GtkBackend& backend, const WindowSetup& setup);
    ~GtkWebWindow() override;

    const std::string& label() const override { return label_; }
    void* native_handle() const override { return window_; }
    std::pair<int, int> size() const override {
        int w = 0, h = 0;
        if (window_) gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
        return {w, h};
    }
    void request_size(int width, int height) override {
        if (window_) gtk_window_resize(GTK_WINDOW(window_), width, height);
    }
    std::pair<int, int> min_size() const override { return {min_w_, min_h_}; }
    std::string url() const override {
        const char* u = view_ ? webkit_web_view_get_uri(view_) : nullptr;
        return u ? u : "";
    }
    void evaluate(std::string script, std::function<void(Result<std::string>)> done) override;
    void deliver_events(std::vector<std::string> batch, std::function<void()> done) override;
    void close() override {
        // Destroying the widget emits "destroy", so on_destroy runs inside this call and reports
        // the closing to the host. It clears window_, which makes a second close() do nothing.
        if (window_) gtk_widget_destroy(window_);
    }

    // Has no null test: open_window calls it right after construction, while the view is sure to
    // exist.
    void load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

private:
    void note_activity();
    void schedule_idle_check(std::chrono::milliseconds delay);
    static gboolean on_idle_check(gpointer self);
    static gboolean on_input(GtkWidget*, GdkEvent* event, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self);
    void connect_drop_handling();
    static void on_destroy(GtkWidget*, gpointer self);

    // Held by reference, so the backend has to outlive its windows; the destructor still uses it.
    GtkBackend& backend_;
    std::string label_;
    NavigationPolicy navigation_;
    // window_ carries a reference of ours. view_ is borrowed from the window that contains it and
    // must not be used once that window is destroyed.
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* ucm_ = nullptr;
    int min_w_ = 0, min_h_ = 0;
    IdleCollection idle_{kQuietBeforeCollection};
    // Id of the pending idle timer, 0 when there is none. The timer holds a raw pointer to this
    // object, so it has to be removed before the object goes.
    guint idle_source_ = 0;
};

// Connects the host to GTK's main loop and to one WebKit context shared by the windows. Tasks from
// other threads pass through posted_ into an idle source; requests for the app's files come in
// through the registered URI scheme and are answered by the host.
class GtkBackend : public Backend {
public:
    explicit GtkBackend(BackendHost& host) : host_(host) {
        // One idle source pending at a time: cheap for bursts of replies.
        posted_.set_wake([this]() -> std::uintptr_t {
            // GLib allows adding a source from any thread, which is what lets post() be called
            // from anywhere. The source id goes back to posted_, so that the destructor can get it
            // from stop().
            return g_idle_add_full(G_PRIORITY_DEFAULT, &GtkBackend::drain, this, nullptr);
        });
    }
    ~GtkBackend() override {
        // A source still pending would later call drain with a pointer to a destroyed backend.
        if (auto source = posted_.stop()) g_source_remove(static_cast<guint>(source));
        if (context_) g_object_unref(context_);
    }

    // The order matters: GTK needs its display first, the environment has to be set before a web
    // process is started to inherit it, and the context must be complete before open_window
    // creates a view on it. A failure returns early with the text for the user.
    Status start(const AppConfig& config) override {
        if (!gtk_init_check(nullptr, nullptr)) return fail("无法初始化 GTK：没有可用的显示");
        // The page's script runs in JavaScriptCore's interpreter only. The
        // optimising tiers kept 15-20 MB of compiled code and compiler data in the
        // web process and made neither the start nor a page of 96 cards any faster;
        // the first JIT tier another 13-15 MB, for a page of 96 cards painted about
        // 10 % sooner and a sign-in screen's first click answered about 10 ms sooner
        // (bench/window_memory.mjs, bench/shell_launch.cpp). The web process,
        // started later, inherits the settings; a value given from outside wins.
        g_setenv("JSC_useJIT", "0", FALSE);
        g_setenv("JSC_useDFGJIT", "0", FALSE);
        // Its allocations of 64 KiB and more (decoding and scaling buffers, long
        // texts) from mappings of their own, given back to the system when freed:
        // glibc otherwise raises that limit after the first such free and keeps
        // them in its heap, whose holes it seldom returns (about 2 MB less on a
        // page of 96 cards, which paints as fast).
        g_setenv("MALLOC_MMAP_THRESHOLD_", "65536", FALSE);
        static bool named = false;  // GLib allows naming the application once
        if (!named) {
            named = true;
            g_set_prgname(config.product_name.empty() ? "vantor" : config.product_name.c_str());
            g_set_application_name(config.product_name.empty() ? "vantor" : config.product_name.c_str());
        }
        automation_ = config.automation;
        devtools_ = config.devtools;
        WebKitWebsiteDataManager* mgr = nullptr;
        // With data_dir "/d" the page's data goes to /d/data and the cache to /d/cache; with none,
        // nothing is kept after the run.
        if (config.data_dir.empty()) {
            mgr = webkit_website_data_manager_new_ephemeral();
        } else {
            std::string data = config.data_dir + "/data", cache = config.data_dir + "/cache";
            mgr = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        }
        WebKitMemoryPressureSettings* memory = new_web_process_memory_settings();
        // Both properties can be given to a WebKit context just at its construction, hence
        // g_object_new. The context keeps what it needs of them, so our settings and manager are
        // released right after, before the failure test, and do not leak on that path.
        context_ = WEBKIT_WEB_CONTEXT(
            g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", mgr, "memory-pressure-settings", memory, nullptr));
        webkit_memory_pressure_settings_free(memory);
        g_object_unref(mgr);
        if (!context_) return fail("无法创建 WebKit 上下文");
        // Before the first page, so that its web process loads the extension.
        if (std::string dir = web_extensions_dir(); !dir.empty()) {
            webkit_web_context_set_web_extensions_directory(context_, dir.c_str());
            collects_garbage_ = true;
        }
        webkit_web_context_register_uri_scheme(context_, "vantor", &GtkBackend::on_scheme, this, nullptr);
        WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_);
        // Marked secure, the scheme raises no mixed-content objection; marked CORS-enabled, it can
        // be the target of CORS requests.
        webkit_security_manager_register_uri_scheme_as_secure(sm, "vantor");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "vantor");
        handle_downloads(context_, automation_, [this](WebKitWebView* view, const DownloadOutcome& outcome) {
            // The engine reports a view, the host wants a Window: the pointer stored on the view
            // translates. An outcome with no view, or whose view carries no Window, is not passed
            // on.
            if (auto* w = view ? static_cast<Window*>(g_object_get_data(G_OBJECT(view), kWindowKey)) : nullptr)
                host_.on_download_done(*w, outcome);
        });
        if (automation_) {
            // Has to precede the first window, whose constructor reads this setting to decide
            // whether its view is controlled by automation.
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkBackend::on_automation_started), this);
        }
        return {};
    }

    Result<std::unique_ptr<Window>> open_window(const WindowSetup& setup) override {
        auto w = std::make_unique<GtkWebWindow>(*this, setup);
        if (!w->native_handle()) return fail("无法创建窗口 " + setup.config.label);
        // Loading starts after the constructor has connected the signal handlers, so even the
        // first navigation goes through on_decide_policy and its end reaches on_load_finished.
        w->load(setup.url);
        return std::unique_ptr<Window>(std::move(w));
    }

    void post(std::function<void()> task) override { posted_.post(std::move(task)); }

    void run_loop() override {
        // Cleared on entry so that the loop can be run again after an earlier quit(); a quit()
        // made before this line has no effect.
        quit_ = false;
        while (!quit_) gtk_main_iteration_do(TRUE);
    }
    // A plain flag, read after each loop iteration, so set it on the main thread. From a callback
    // it takes effect when the current iteration returns; another thread has to go through post(),
    // which also wakes the blocked loop.
    void quit() override { quit_ = true; }
    std::string app_origin() const override { return kWebKitAppOrigin; }
    std::string_view bridge_transport() const override { return kWebKitTransport; }

    BackendHost& host() { return host_; }
    WebKitWebContext* context() { return context_; }
    bool reports_downloads() const override { return true; }
    // The Window of a web view, set on the view.
    static constexpr const char* kWindowKey = "vantor-window";
    bool devtools() const { return devtools_; }
    // Whether the web process has the extension that collects a quiet page's garbage.
    bool collects_garbage() const { return collects_garbage_; }
    // Borrowed view of the window labelled "main", handed to automation sessions. The window sets
    // it when built and clears it when destroyed, so it can be null.
    WebKitWebView* main_view = nullptr;

private:
    static gboolean drain(gpointer self) {
        static_cast<GtkBackend*>(self)->posted_.drain();
        // One shot: the wake function adds a new source when there is work again.
        return G_SOURCE_REMOVE;
    }
    static void on_scheme(WebKitURISchemeRequest* request, gpointer self) {
        main_thread_boundary([&] { static_cast<GtkBackend*>(self)->serve(request); });
    }
    void serve(WebKitURISchemeRequest* request) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        AssetResponse r;
        if (uri && std::strncmp(uri, "vantor://app/", 13) == 0) {
            r = host_.serve_asset(uri + 12);
        } else {
            r.status = 404;
            r.reason = "Not Found";
            r.mime = "text/plain";
            r.body = "Not Found";
        }
        // WebKit may read the stream after this function has returned, so the body moves into a
        // heap string owned by the GBytes. Its free function deletes the string with the last
        // reference, and the file's content is not copied again.
        auto* body = new std::string(std::move(r.body));
        GBytes* bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), r.reason.c_str());
        webkit_uri_scheme_response_set_content_type(resp, r.mime.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        // With explicit headers WebKit takes the type from them, not from set_content_type.
        soup_message_headers_append(headers, "Content-Type", r.mime.c_str());
        for (const auto& [k, v] : r.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
        webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, resp);
        // These drop our own references; the request keeps the response and, through it, the
        // stream and the bytes until they have been read. The headers are missing here because
        // their ownership was passed on above.
        g_object_unref(resp);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                             // A session asking for a new view gets the one the app already shows,
                             // so automation drives the real main window. Once that window is
                             // closed, the answer is null.
                             return static_cast<GtkBackend*>(s)->main_view;
                         }),
                         self);
    }

    BackendHost& host_;
    PostedTasks posted_;
    WebKitWebContext* context_ = nullptr;
    bool quit_ = false;
    bool automation_ = false;
    bool devtools_ = false;
    bool collects_garbage_ = false;
};

// Builds from the inside out: content manager and bridge, then the view with its handlers, then
// the window around it. Script and message handler are in place before a page can load, and the
// window's size and state are set before it is shown.
GtkWebWindow::GtkWebWindow(GtkBackend& backend, const WindowSetup& setup)
    : backend_(backend), label_(setup.config.label), navigation_(setup.navigation) {
    const WindowConfig& c = setup.config;
    ucm_ = webkit_user_content_manager_new();
    // Without a script the message handler is not registered either, so the page of such a window
    // has no channel to the host.
    if (!setup.bridge_script.empty()) {
        // Injection at document start makes the bridge available to the page's first script. The
        // two null lists mean no URL filter in the engine; the script compares the origin itself
        // and returns early elsewhere.
        WebKitUserScript* script =
            webkit_user_script_new(setup.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm_, script);
        webkit_user_script_unref(script);
        // Connected before the handler name is registered, as WebKit advises, so that no message
        // can arrive between the two steps unheard.
        g_signal_connect(ucm_, (std::string("script-message-with-reply-received::") + kIpcHandlerName).c_str(),
                         G_CALLBACK(&GtkWebWindow::on_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kIpcHandlerName, nullptr);
    }
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, backend.devtools());
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("VANTOR_DEBUG_CONSOLE") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Compositing through software GL more than doubles the web process's memory and gains nothing.
    if (!has_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Context, content manager and automation flag can be set just at construction. The cast
    // matters because g_object_new takes variable arguments and reads a gboolean there. The new
    // view has a floating reference until the window takes it over.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", backend.context(), "user-content-manager",
                                         ucm_, "settings", settings, "is-controlled-by-automation",
                                         static_cast<gboolean>(webkit_web_context_is_automation_allowed(backend.context())),
                                         nullptr));
    g_object_unref(settings);
    // Stored as Window*, since the reader casts the untyped pointer back to exactly that type.
    g_object_set_data(G_OBJECT(view_), GtkBackend::kWindowKey, static_cast<Window*>(this));
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebWindow::on_load_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWebWindow::on_web_process_terminated), this);
    // Without the extension there is nobody to collect garbage, so input need not be timed.
    if (backend.collects_garbage()) g_signal_connect(view_, "event", G_CALLBACK(&GtkWebWindow::on_input), this);
    connect_drop_handling();
    if (!backend.devtools()) {
        // A release window offers only what edits text (context_menu_policy.h).
        g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkWebWindow::on_context_menu), nullptr);
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK keeps its own reference to a top-level window; this adds ours, so window_ stays a valid
    // object while it is being destroyed. It is given back in on_destroy or in the destructor,
    // whichever handles the window.
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), c.title.c_str());
    if (GList* icons = app_icon_list()) gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
    gtk_window_set_default_size(GTK_WINDOW(window_), c.width, c.height);
    // One side with a minimum is enough to set the hint, and the other is then passed as 0. The
    // values are also kept for min_size(), which answers 0, 0 when neither is set.
    if (c.min_width > 0 || c.min_height > 0) {
        min_w_ = c.min_width;
        min_h_ = c.min_height;
        GdkGeometry g{};
        g.min_width = c.min_width;
        g.min_height = c.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(window_), c.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window_), c.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window_), c.always_on_top);
    if (c.centered) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    // Asked for before the window is shown, so that it first appears in this state.
    if (c.maximized) gtk_window_maximize(GTK_WINDOW(window_));
    if (c.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
    // The container takes over the view's floating reference. From here on the view lives with the
    // window, and view_ must not be released separately.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);
    if (label_ == "main") backend.main_view = view_;
    // A window configured as hidden still gets its view and loads its page; focus is requested
    // just for a visible one.
    if (c.visible) {
        gtk_widget_show_all(window_);
        if (c.focused) gtk_window_present(GTK_WINDOW(window_));
    }
}

// Covers two cases. If the widgets were destroyed earlier, on_destroy has cleared the pointers and
// just the content manager is left to release. If the window is still open, it is taken down here,
// without a report to the host.
GtkWebWindow::~GtkWebWindow() {
    if (idle_source_) g_source_remove(idle_source_);
    if (backend_.main_view == view_) backend_.main_view = nullptr;
    if (ucm_) {
        // The signal handlers carry a raw pointer to this object, and the content manager may live
        // on through references held by the view.
        g_signal_handlers_disconnect_by_data(ucm_, this);
        g_object_unref(ucm_);
    }
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_, this);
        // If something else still holds the view, a late download must not find a pointer to the
        // deleted window on it.
        g_object_set_data(G_OBJECT(view_), GtkBackend::kWindowKey, nullptr);
    }
    if (window_) {
        // Disconnected before the destroy call, so on_destroy does not run on a half-destroyed
        // object and the host gets no on_window_closed for a window that is being deleted.
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
        g_object_unref(window_);
    }
}

// Runs a script and hands its value to `done` as JSON text. On a closed window `done` gets an
// error before this returns; otherwise it runs later from the main loop, so the caller must not
// count on either order.
void GtkWebWindow::evaluate(std::string script, std::function<void(Result<std::string>)> done) {
    if (!view_) {
        done(fail("窗口已关闭"));
        return;
    }
    // The C callback takes one plain pointer, so the function moves to the heap, and the
    // unique_ptr in the callback frees it after use.
    auto* box = new std::function<void(Result<std::string>)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer p) {
            std::unique_ptr<std::function<void(Result<std::string>)>> cb(
                static_cast<std::function<void(Result<std::string>)>*>(p));
            GError* err = nullptr;
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
            // Just a starting value; both branches below replace it.
            Result<std::string> r = fail("");
            if (v) {
                // Undefined has no JSON form, and other values may lack one too: either way the
                // text is "null", so the caller receives something it can parse. A script that
                // throws gives no value and ends in the error branch.
                char* json = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
                r = std::string(json ? json : "null");
                g_free(json);
                g_object_unref(v);
            } else {
                r = fail(err ? err->message : "脚本执行失败");
            }
            if (err) g_error_free(err);
            main_thread_boundary([&] { (*cb)(std::move(r)); });
        },
        box);
}

// Called for input, messages, finished loads and event deliveries. A timer is started just when
// idle_ returns a delay, so a burst of pointer motion need not create one per event.
void GtkWebWindow::note_activity() {
    if (!backend_.collects_garbage() || !view_) return;
    if (auto delay = idle_.on_activity(IdleCollection::Clock::now())) schedule_idle_check(*delay);
}

void GtkWebWindow::schedule_idle_check(std::chrono::milliseconds delay) {
    // idle_source_ has room for one id. Call this with no timer pending, or the earlier id is lost
    // and that timer could not be removed on destruction.
    idle_source_ = g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(delay.count()), &GtkWebWindow::on_idle_check,
                                      this, nullptr);
}

gboolean GtkWebWindow::on_idle_check(gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    // GLib drops this source when the function returns, so the id is cleared first; a later
    // g_source_remove on it would hit a source that is gone. Clearing it after the block would
    // erase the id of a newly scheduled check.
    w->idle_source_ = 0;
    main_thread_boundary([&] {
        auto check = w->idle_.on_check(IdleCollection::Clock::now());
        if (check.collect && w->view_) {
            // Goes to the extension in the web process. No callback is given, as no answer is
            // awaited.
            webkit_web_view_send_message_to_page(w->view_, webkit_user_message_new(kCollectGarbageMessage, nullptr),
                                                 nullptr, nullptr, nullptr);
        } else if (check.again) {
            w->schedule_idle_check(*check.again);
        }
    });
    return G_SOURCE_REMOVE;
}

// The user at work: pointer, keys, wheel, touch. Only a time is noted.
gboolean GtkWebWindow::on_input(GtkWidget*, GdkEvent* event, gpointer self) {
    switch (event->type) {
        case GDK_MOTION_NOTIFY:
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
        case GDK_SCROLL:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
            static_cast<GtkWebWindow*>(self)->note_activity();
            break;
        default:
            break;
    }
    // FALSE lets the event continue to the web view; TRUE would swallow the user's input.
    return FALSE;
}

// Receives what the page's bridge script posts and passes it to the host with a channel for the
// answer. The handler itself does not answer: the host may use the channel now or later.
gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    w->note_activity();
    main_thread_boundary([&] {
        auto channel = std::make_unique<GtkReply>(reply, jsc_value_get_context(value));
        std::string text;
        // A value that is not a string leaves the text empty and still reaches the host, which
        // holds the reply channel and so can answer it. Reading bytes with their length keeps a
        // text with embedded zeros whole.
        if (jsc_value_is_string(value)) {
            GBytes* bytes = jsc_value_to_string_as_bytes(value);
            gsize n = 0;
            const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
            text.assign(data ? data : "", n);
            g_bytes_unref(bytes);
        }
        w->backend_.host().on_script_message(*w, std::move(text), std::move(channel));
    });
    // Tells WebKit that the reply is taken care of here, even if it has not been sent yet.
    return TRUE;
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
    // The earlier stages of a load are skipped. WebKit also reports this last one after a load
    // that failed, so it does not prove that the page is there.
    if (ev != WEBKIT_LOAD_FINISHED) return;
    auto* w = static_cast<GtkWebWindow*>(self);
    w->note_activity();
    main_thread_boundary([&] { w->backend_.host().on_load_finished(*w); });
}

// A page process that crashed or was killed leaves the window empty: the app
// page is loaded again (the session store decides what it shows). One that
// the engine was told to end is no failure.
void GtkWebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                             gpointer self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto* w = static_cast<GtkWebWindow*>(self);
    main_thread_boundary([&] {
        // Told before the reload, so the host hears of the loss ahead of on_load_finished for the
        // replacement page.
        w->backend_.host().on_page_failed(*w, "webview: 页面进程意外退出，已重新加载应用页面");
        webkit_web_view_reload(view);
    });
}

gboolean GtkWebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                       gpointer) {
    // Two lists with matching indexes: the engine's items and their toolkit-free description.
    // Removal waits for the second loop, because taking items out during the walk would invalidate
    // the list being followed.
    std::vector<WebKitContextMenuItem*> items;
    std::vector<MenuEntry> entries;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        MenuEntry e;
        e.separator = webkit_context_menu_item_is_separator(item);
        switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT: e.action = EditAction::cut; break;
        case WEBKIT_CONTEXT_MENU_ACTION_COPY: e.action = EditAction::copy; break;
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE: e.action = EditAction::paste; break;
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: e.action = EditAction::select_all; break;
        // An entry with another stock action, such as reload, keeps an empty action, which
        // keep_menu_entries drops unless it is a separator.
        default: break;
        }
        items.push_back(item);
        entries.push_back(e);
    }
    // Without a hit test result the target counts as not editable, which leaves copy at most.
    bool editable = hit && webkit_hit_test_result_context_is_editable(hit);
    auto keep = keep_menu_entries(entries, editable);
    bool any = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (keep[i]) any = true;
        else webkit_context_menu_remove(menu, items[i]);
    }
    // Nothing left: no menu at all rather than an empty one.
    return any ? FALSE : TRUE;
}

// WebKitGTK asks about a navigation before it knows which frame it loads
// into, and tells that only once the response is there: the request is
// checked with the scope unknown (what no frame may load never goes out),
// the response with the frame it lands in.
gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
    // Each case sets the address and the verdict; the shared end applies them. A refusal makes the
    // engine ignore the request, returns TRUE to stop its default handling and reports the address
    // to the host.
    auto* w = static_cast<GtkWebWindow*>(self);
    std::string uri;
    bool allowed = false;
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* u = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            uri = u ? u : "";
            // Passing here is provisional: an address acceptable in one kind of frame can still be
            // refused in the response case below.
            allowed = w->navigation_.allows(uri, FrameScope::unknown);
            break;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* u = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            uri = u ? u : "";
            // The verdict does not depend on the address, which is read just for the report to the
            // host.
            allowed = NavigationPolicy::allows_new_windows();
            break;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            const char* u = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            uri = u ? u : "";
            // True for the document of the window itself; any other response is judged by the
            // rules for a sub-frame.
            bool top = webkit_response_policy_decision_is_main_frame_main_resource(response);
            allowed = w->navigation_.allows(uri, top ? FrameScope::top : FrameScope::sub);
            break;
        }
        default:
            // Kinds of decision not listed are left to the engine and are not reported.
            return FALSE;
    }
    if (allowed) return FALSE;  // the engine's own handling
    webkit_policy_decision_ignore(decision);
    main_thread_boundary([&] { w->backend_.host().on_navigation_refused(*w, uri); });
    return TRUE;
}

// The shell takes every drop itself: the engine would otherwise show a
// dropped file or URL in place of the app, or hand it to the page. Stopping
// each drag signal before the engine's own handler keeps it out entirely.
void GtkWebWindow::connect_drop_handling() {
    GtkWidget* view = GTK_WIDGET(view_);
    // These drag signals run connected handlers before the widget class's own, so stopping the
    // emission here keeps WebKit's handler from running.
    g_signal_connect(view, "drag-motion",
                     G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer) -> gboolean {
                         g_signal_stop_emission_by_name(widget, "drag-motion");
                         // The drag still has to be accepted: without a status that offers an
                         // action, the source would see no valid target and no drop would follow.
                         gdk_drag_status(ctx, GDK_ACTION_COPY, time);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, guint, gpointer) {
                         g_signal_stop_emission_by_name(widget, "drag-leave");
                     }),
                     nullptr);
    // The dropped data is not requested by this code; should some arrive all the same, it stops
    // here too.
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                                    gpointer) { g_signal_stop_emission_by_name(widget, "drag-data-received"); }),
                     nullptr);
    g_signal_connect(view, "drag-drop",
                     G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time,
                                    gpointer self) -> gboolean {
                         g_signal_stop_emission_by_name(widget, "drag-drop");
                         // Ends the drag for the source: TRUE reports success, FALSE tells it not
                         // to delete its data, as after a move. The content is not read, so the
                         // host learns that something was dropped but not what.
                         gtk_drag_finish(ctx, TRUE, FALSE, time);
                         auto* w = static_cast<GtkWebWindow*>(self);
                         main_thread_boundary([&] { w->backend_.host().on_drop_taken(*w); });
                         return TRUE;
                     }),
                     this);
}

// Hands one batch to the page and runs `done` when the page's script has finished or failed. The
// event hub sends its next batch from `done`, so a path that skipped it would stall the events for
// good; a closed window therefore calls it at once.
void GtkWebWindow::deliver_events(std::vector<std::string> batch, std::function<void()> done) {
    if (!view_) {
        done();
        return;
    }
    note_activity();
    // One string argument, the batch as JSON text: the page parses it once.
    const std::string text = event_batch_json(batch);
    // The payloads are now in the text, so the batch is released early rather than held beside it
    // for the rest of the call.
    batch = {};
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    // GVariant copies the string and requires valid UTF-8, so names and payloads must be that
    // before they get here.
    g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_string(text.c_str()));
    // Held by us across the call: the engine only reads the arguments, so a
    // floating reference handed over would never be released.
    GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    // On a page without the bridge the expression is simply false: the events have no taker there,
    // but the call completes and `done` still runs.
    static constexpr char kBody[] = "window.__VANTOR__ && window.__VANTOR__.__deliver(batch);";
    auto* box = new std::function<void()>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, kBody, static_cast<gssize>(sizeof kBody - 1), arguments, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* res, gpointer p) {
            std::unique_ptr<std::function<void()>> cb(static_cast<std::function<void()>*>(p));
            GError* err = nullptr;
            // The result is of no interest, but the call has to be finished to release it. An
            // error is freed and otherwise ignored, since `done` has to run in both cases.
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &err);
            if (v) g_object_unref(v);
            if (err) g_error_free(err);
            main_thread_boundary([&] { (*cb)(); });
        },
        box);
    g_variant_unref(arguments);
}

// Runs when GTK destroys the window, through close() or the user. The state is cleared before the
// host is told, so whatever the host calls on this window from on_window_closed already finds it
// closed.
void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<GtkWebWindow*>(self);
    if (w->backend_.main_view == w->view_) w->backend_.main_view = nullptr;
    // The exchange leaves 0 behind, so the destructor does not remove the same source again.
    if (w->idle_source_) g_source_remove(std::exchange(w->idle_source_, 0));
    // Kept in a local because the host may delete the window object during on_window_closed; after
    // that call `w` must not be touched, and our reference is released through this copy.
    GtkWidget* win = w->window_;
    w->window_ = nullptr;
    w->view_ = nullptr;
    main_thread_boundary([&] { w->backend_.host().on_window_closed(*w); });
    if (win) g_object_unref(win);
}

}  // namespace

// The backend keeps a reference to the host, which therefore has to outlive it.
std::unique_ptr<Backend> make_backend(BackendHost& host) { return std::make_unique<GtkBackend>(host); }

}  // namespace vantor::webview
