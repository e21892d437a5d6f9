#include "webview/app.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "core/stderr_line.h"
#include "webview/backend.h"
#include "webview/bridge_protocol.h"
#include "webview/bridge_script.h"
#include "webview/event_hub.h"
#include "webview/worker_pool.h"

namespace vantor::webview {

namespace {

constexpr std::size_t kWorkerThreads = 4;

// Eight 32-bit draws, each written as four bytes of two hex digits, give 64 characters.
std::string random_token() {
    std::random_device rd;
    static constexpr char hex[] = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 8; ++i) {
        unsigned v = rd();
        for (int k = 0; k < 4; ++k, v >>= 8) {
            t += hex[(v >> 4) & 15];
            t += hex[v & 15];
        }
    }
    return t;
}

constexpr std::string_view kMainLabel = "main";

// How a refused target is named on standard error: its origin, or only its
// scheme, so that no path or query (which may carry data) is written out.
std::string describe_target(std::string_view url) {
    std::string origin = url_origin(url);
    if (!origin.empty()) return origin;
    auto colon = url.find(':');
    // Without a colon there is no scheme to cut at, so at most the first 16 bytes are shown.
    std::string scheme(url.substr(0, colon == std::string_view::npos ? std::min<std::size_t>(url.size(), 16) : colon));
    // Control and non-ASCII bytes become '?', so a refused URL cannot break the log line or send
    // control codes to a terminal.
    for (char& c : scheme)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return scheme + ":";
}

}  // namespace

struct App::Impl : BackendHost {
    App& app;
    CommandHandler handler;
    SetupHook setup;
    std::unique_ptr<Backend> backend;
    AppConfig config;
    AssetServer assets;
    struct OpenWindow {
        std::unique_ptr<Window> window;
        bool open = true;
    };
    std::vector<OpenWindow> windows;
    Window* main_window = nullptr;
    NavigationPolicy navigation;
    std::shared_ptr<EventHub> events;
    WorkerPool pool{kWorkerThreads};
    WorkerPool in_order{1};  // a pool of one thread is first in, first out
    std::atomic<std::thread::id> main_thread{};
    std::string token = random_token();
    std::vector<std::function<void(Window&)>> load_observers;
    std::vector<std::function<void(Window&, std::string_view)>> refusal_observers;
    std::vector<std::function<void(Window&, std::string_view)>> failure_observers;

    Impl(App& a, CommandHandler h, SetupHook s) : app(a), handler(std::move(h)), setup(std::move(s)) {
        backend = make_backend(*this);
    }

    void on_script_message(Window& window, std::string text, std::unique_ptr<ReplyChannel> reply) override;
    AssetResponse serve_asset(std::string_view path) override { return assets.serve(path); }
    void on_load_finished(Window& window) override {
        for (auto& o : load_observers) o(window);
    }
    void on_window_closed(Window& window) override {
        bool any_open = false;
        for (auto& w : windows) {
            if (w.window.get() == &window) w.open = false;
            any_open = any_open || w.open;
        }
        if (&window == main_window) main_window = nullptr;
        if (!any_open) backend->quit();
    }
    void on_navigation_refused(Window& window, std::string_view url) override {
        write_stderr_line("[vantor] 已拒绝离开应用的导航：" + describe_target(url));
        for (auto& o : refusal_observers) o(window, url);
    }
    void on_page_failed(Window& window, std::string_view what) override {
        for (auto& o : failure_observers) o(window, what);
    }
    void on_drop_taken(Window& window) override {
        write_stderr_line("[vantor] 拖放到窗口的内容已由应用接收，未打开");
        for (auto& o : refusal_observers) o(window, {});
    }
    // The page hears where its download went: {"saved": path}, {"canceled":
    // true} or {"failed": text}.
    void on_download_done(Window& window, const DownloadOutcome& outcome) override {
        if (&window != main_window || !events) return;
        Json payload = Json::object();
        switch (outcome.state) {
            case DownloadOutcome::State::saved: payload["saved"] = outcome.path; break;
            case DownloadOutcome::State::canceled: payload["canceled"] = true; break;
            case DownloadOutcome::State::failed: payload["failed"] = outcome.error; break;
        }
        events->emit(kDownloadEvent, to_compact(payload));
    }
    bool is_ours(const Window& window) const {
        for (const auto& w : windows)
            if (w.window.get() == &window) return true;
        return false;
    }
};

// A reply whose App went before an answer came on another thread: the
// toolkit's reply object must not be touched there, so it is kept, never freed.
void keep_orphaned_reply(ReplyChannel* raw) {
    static std::mutex mutex;
    static auto* kept = new std::vector<ReplyChannel*>();
    std::lock_guard lock(mutex);
    kept->push_back(raw);
}

// The one answer to a bridge call, sent back through the backend's reply on
// the main thread, whichever thread answered. Made on the main thread.
Answer make_answer(std::weak_ptr<App> weak, const std::string& command, std::unique_ptr<ReplyChannel> channel) {
    auto* raw = channel.release();
    const std::thread::id main_thread = std::this_thread::get_id();
    return Answer(
        [weak, raw, main_thread](Result<std::string> r) {
            std::string wire = r ? reply_ok(*r) : reply_error(r.error());
            auto app = weak.lock();
            if (!app) {
                // The App is going or gone; no page waits for this any more.
                if (std::this_thread::get_id() == main_thread) delete raw;
                else keep_orphaned_reply(raw);
                return;
            }
            if (app->on_main_thread()) {
                std::unique_ptr<ReplyChannel> owned(raw);
                owned->send(wire);
                return;
            }
            app->post([raw, wire = std::move(wire)] {
                std::unique_ptr<ReplyChannel> owned(raw);
                owned->send(wire);
            });
        },
        "命令 " + command + " 没有应答");
}

void App::Impl::on_script_message(Window& window, std::string text, std::unique_ptr<ReplyChannel> reply) {
    // Only our own script, on a document of the app's origin, may call.
    bool trusted = is_ours(window) && text.size() >= token.size() && text.compare(0, token.size(), token) == 0 &&
                   navigation.is_app_document(window.url());
    if (!trusted) {
        reply->send(reply_error("拒绝：调用不是来自本应用的页面"));
        return;
    }
    auto frame = parse_call_frame(std::string_view(text).substr(token.size()));
    if (!frame) {
        reply->send(reply_error("拒绝：无法识别的调用"));
        return;
    }
    std::string name(frame->name);
    std::string_view args_text = frame->args;

    Answer answer = make_answer(app.weak_from_this(), name, std::move(reply));
    if (args_text.size() > kMaxMessageBytes) {
        answer.reject("命令 " + name + " 的参数过大");
        return;
    }
    auto args = parse_json(args_text, kMaxArgumentDepth);
    if (!args) {
        answer.reject("命令 " + name + " 的参数无法解析（格式错误或嵌套过深）");
        return;
    }
    if (!args->is_object()) {
        answer.reject("命令 " + name + " 的参数应为 JSON 对象");
        return;
    }
    Request request{name, std::move(*args), window};
    if (handler) handler(app, request, std::move(answer));
}

// The constructor is private, which rules out make_shared. Shared ownership is required, since
// make_answer relies on weak_from_this().
std::shared_ptr<App> App::create(CommandHandler handler, SetupHook setup) {
    return std::shared_ptr<App>(new App(std::move(handler), std::move(setup)));
}

App::App(CommandHandler handler, SetupHook setup)
    : impl_(std::make_unique<Impl>(*this, std::move(handler), std::move(setup))) {
    Impl* impl = impl_.get();
    // The callbacks hold plain pointers to this App, while events() hands out shared ownership of
    // the hub, so the hub may outlive them; the destructor therefore closes it first.
    impl_->events = std::make_shared<EventHub>(
        [this](std::function<void()> task) { post(std::move(task)); },
        [impl](std::vector<std::string> batch, std::function<void()> done) {
            // Events are for the app's own page only, whatever the window shows.
            if (!impl->main_window || !impl->navigation.is_app_document(impl->main_window->url())) return false;
            impl->main_window->deliver_events(std::move(batch), std::move(done));
            return true;
        },
        [this] { return on_main_thread(); });
}

App::~App() {
    // Calls still queued for the workers are dropped while the toolkit is
    // here, so their replies are released on this thread.
    impl_->in_order.stop();
    impl_->pool.stop();
    impl_->events->close();
    impl_->windows.clear();
    impl_->backend.reset();
}

Status App::run(AppConfig config) {
    impl_->main_thread = std::this_thread::get_id();
    impl_->config = std::move(config);
    const AppConfig& cfg = impl_->config;
    if (auto r = impl_->backend->start(cfg); !r) return r;
    impl_->assets = AssetServer(cfg.assets, cfg.content_security_policy);

    // The embedded origin in a release build, the development server otherwise.
    const std::string app_origin = impl_->backend->app_origin();
    impl_->navigation = NavigationPolicy(cfg.dev_url.empty() ? app_origin + "/" : cfg.dev_url,
                                         cfg.content_security_policy);
    for (const auto& wc : cfg.windows) {
        const bool is_main = wc.label == kMainLabel;
        WindowSetup setup;
        setup.config = wc;
        setup.url = cfg.dev_url.empty() ? app_origin + "/" + wc.entry : cfg.dev_url;
        setup.navigation = impl_->navigation;
        // Only the main window gets the bridge and events.
        if (is_main) {
            setup.bridge_script =
                bridge_script(impl_->token, impl_->navigation.app_origin(), impl_->backend->bridge_transport(),
                              BridgeOffer{cfg.default_api_base, cfg.user_verifier, impl_->backend->reports_downloads()});
            setup.bridge_token = impl_->token;
        }
        auto w = impl_->backend->open_window(setup);
        if (!w) return fail(w.error());
        if (is_main) impl_->main_window = w->get();
        impl_->windows.push_back({std::move(*w), true});
    }
    if (impl_->setup) {
        if (auto r = impl_->setup(*this); !r) return r;
    }
    impl_->backend->run_loop();
    impl_->events->close();
    return impl_->backend->loop_result();
}

void App::quit() {
    Impl* impl = impl_.get();
    // Posted so that the backend's quit runs on the main thread whichever thread asks.
    impl_->backend->post([impl] { impl->backend->quit(); });
}

void App::post(std::function<void()> task) { impl_->backend->post(std::move(task)); }

bool App::spawn_async(std::function<void()> task) { return impl_->pool.spawn(std::move(task)); }

bool App::spawn_in_order(std::function<void()> task) { return impl_->in_order.spawn(std::move(task)); }

bool App::on_main_thread() const { return impl_->main_thread.load() == std::this_thread::get_id(); }

std::shared_ptr<EventSink> App::events() { return impl_->events; }

Window* App::window(std::string_view label) {
    // Closed windows are skipped, and the first match wins if two share a label.
    for (auto& w : impl_->windows)
        if (w.open && w.window->label() == label) return w.window.get();
    return nullptr;
}

const AppConfig& App::config() const { return impl_->config; }

// The lists are walked in place while observers run, so register on the main thread and never from
// inside an observer: growing the vector would invalidate the walk.
void App::on_page_loaded(std::function<void(Window&)> observer) { impl_->load_observers.push_back(std::move(observer)); }

void App::on_refused(std::function<void(Window&, std::string_view)> observer) {
    impl_->refusal_observers.push_back(std::move(observer));
}

void App::on_page_failed(std::function<void(Window&, std::string_view)> observer) {
    impl_->failure_observers.push_back(std::move(observer));
}

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(state_mutex_);
    return states_.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> App::state_erased(std::type_index type) const {
    // The lock covers just the lookup; the caller's shared pointer keeps the value alive
    // afterwards. A type that is not managed gives null.
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(type);
    return it == states_.end() ? nullptr : it->second;
}

}  // namespace vantor::webview
