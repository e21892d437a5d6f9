// WebView2 backend of the web-view shell: a Win32 window per configured
// window, the web view filling its client area, the embedded files served
// under one https origin that never reaches the network.
#include <windows.h>
#include <shlwapi.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/json.h"
#include "platform/env.h"
#include "platform/executable_path.h"
#include "platform/windows/win_text.h"
#include "core/main_thread_boundary.h"
#include "webview/backend.h"
#include "webview/bridge_protocol.h"
#include "webview/context_menu_policy.h"
#include "webview/posted_tasks.h"
#include "webview/win/com_callback.h"
#include "webview/win/environment_options.h"
#include "webview/win/start_failure.h"
#include "webview/win/web_message_transport.h"
#include "webview/win/web_origin.h"
#include "webview/win/webview2_api.h"
#include "webview/win/webview2_loader.h"

namespace vantor::webview {

namespace {

// The window's own icons (title bar, task switcher) from the program's icon
// resource 1, at the sizes the system uses; none in programs without it.
void set_window_icons(HWND hwnd) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    const struct {
        WPARAM which;
        int cx, cy;
    } kinds[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
    for (const auto& k : kinds) {
        auto* icon = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(k.cx),
                                                   GetSystemMetrics(k.cy), LR_DEFAULTCOLOR | LR_SHARED));
        if (icon) SendMessageW(hwnd, WM_SETICON, k.which, reinterpret_cast<LPARAM>(icon));
    }
}

using namespace win;
namespace fs = std::filesystem;
using platform::win::hresult_text;
using platform::win::widen;

constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"vantor.window";
constexpr wchar_t kPostClass[] = L"vantor.post";
// How long the runtime may take to answer a creation request before the
// start counts as failed (a first start on a slow disk takes seconds).
constexpr DWORD kRuntimeAnswerMs = 120000;

// A string the runtime allocated for us.
class TaskString {
public:
    ~TaskString() { CoTaskMemFree(p_); }
    // For use as an out parameter. It frees any string held before, so the object can be reused,
    // and a call that writes nothing leaves an empty string.
    LPWSTR* put() {
        CoTaskMemFree(p_);
        p_ = nullptr;
        return &p_;
    }
    std::string utf8() const { return p_ ? platform::win::narrow_lossy(p_) : std::string(); }

private:
    LPWSTR p_ = nullptr;
};

// Logical pixels count 96 to the inch: at 144 DPI, 800 logical become 1200 physical, and unscale
// turns 1200 back into 800. MulDiv multiplies in 64 bits and rounds to nearest.
int scale(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }
int unscale(int physical, UINT dpi) { return MulDiv(physical, 96, static_cast<int>(dpi == 0 ? 96 : dpi)); }

// Waits for `done` while the thread's messages keep flowing (the runtime
// answers through them). False on time-out or when the loop was told to quit.
bool pump_until(const std::shared_ptr<bool>& done, DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (!*done) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        // MWMO_INPUTAVAILABLE also wakes for messages that are already in the queue and were seen
        // before; without it the wait could sleep on them until the deadline.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        // The flag is tested before each message, so the wait ends as soon as a handler sets it
        // and later messages stay for the caller's loop.
        while (!*done && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // PeekMessageW has removed the quit message, so it is posted again for the outer
                // loop to see.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// The page a reply goes to; emptied when the window closes, so late answers
// from the worker pool are dropped.
struct PageRef {
    ComPtr<ICoreWebView2> view;
};

class WinReply : public ReplyChannel {
public:
    WinReply(std::weak_ptr<PageRef> page, unsigned long id) : page_(std::move(page)), id_(id) {}
    void send(std::string_view reply) override {
        auto page = page_.lock();
        if (!page || !page->view) return;
        page->view->PostWebMessageAsJson(widen(numbered_answer_json(id_, reply)).c_str());
    }

private:
    std::weak_ptr<PageRef> page_;
    unsigned long id_;
};

class WinBackend;

class WinWindow : public Window {
public:
    WinWindow(WinBackend& backend, const WindowSetup& setup) : backend_(backend), setup_(setup) {}
    ~WinWindow() override;

    Status create();

    const std::string& label() const override { return setup_.config.label; }
    void* native_handle() const override { return hwnd_; }
    std::pair<int, int> size() const override {
        RECT r{};
        if (!hwnd_ || !GetClientRect(hwnd_, &r)) return {0, 0};
        UINT dpi = GetDpiForWindow(hwnd_);
        return {unscale(r.right - r.left, dpi), unscale(r.bottom - r.top, dpi)};
    }
    void request_size(int width, int height) override {
        if (!hwnd_) return;
        RECT r = outer_rect(width, height);
        SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    std::pair<int, int> min_size() const override { return {setup_.config.min_width, setup_.config.min_height}; }
    std::string url() const override {
        if (!page_->view) return "";
        TaskString s;
        if (FAILED(page_->view->get_Source(s.put()))) return "";
        return s.utf8();
    }
    void evaluate(std::string script, std::function<void(Result<std::string>)> done) override;
    void deliver_events(std::vector<std::string> batch, std::function<void()> done) override;
    void close() override {
        // DestroyWindow runs the WM_DESTROY handling before it returns, and that clears hwnd_, so
        // a second close does nothing.
        if (hwnd_) DestroyWindow(hwnd_);
    }

    LRESULT handle(HWND h, UINT msg, WPARAM wp, LPARAM lp);

private:
    // Used both to create the window and to compute its outer rectangle, so the two agree on how
    // thick the frame is.
    DWORD style() const {
        const WindowConfig& c = setup_.config;
        if (!c.decorations) return WS_POPUP | WS_CLIPCHILDREN;
        DWORD s = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
        if (!c.resizable) s &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
        return s;
    }
    DWORD ex_style() const { return setup_.config.always_on_top ? WS_EX_TOPMOST : 0; }
    // The outer rectangle whose client area is width × height logical pixels.
    RECT outer_rect(int width, int height) const {
        UINT dpi = hwnd_ ? GetDpiForWindow(hwnd_) : 96;
        RECT r{0, 0, scale(width, dpi), scale(height, dpi)};
        AdjustWindowRectExForDpi(&r, style(), FALSE, ex_style(), dpi);
        return r;
    }
    void place();
    Status create_view();
    // Bounds are in physical client pixels. WM_SIZE arrives before the controller exists, so a
    // missing controller is normal here.
    void fit_view() {
        RECT r{};
        if (controller_ && GetClientRect(hwnd_, &r)) controller_->put_Bounds(r);
    }
    void destroyed();

    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, FrameScope scope);
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args);
    void on_events_ack(std::string_view message);
    void release_events();

    WinBackend& backend_;
    WindowSetup setup_;
    HWND hwnd_ = nullptr;
    ComPtr<ICoreWebView2Controller> controller_;
    std::shared_ptr<PageRef> page_ = std::make_shared<PageRef>();
    // The batch the page has not acknowledged yet: its number and the hub's
    // callback for it.
    unsigned long long events_seq_ = 0;
    std::function<void()> events_done_;
    // The top-level navigation the window let start and that has not
    // completed: only its completion means a new app document. A batch due
    // meanwhile waits for that document instead of going to the one leaving.
    std::optional<UINT64> top_navigation_;
    std::optional<std::string> held_events_;
};

class WinBackend : public Backend {
public:
    explicit WinBackend(BackendHost& host) : host_(host) {}
    ~WinBackend() override {
        // Shown here, after the start failure has been reported (client log,
        // standard error) and the shell is unwinding: the person learns what
        // to do even when nobody reads the log.
        if (failure_) show_start_failure(*failure_);
        env_.reset();
        posted_.stop();
        if (post_hwnd_) DestroyWindow(post_hwnd_);
        if (com_initialized_) CoUninitialize();
    }

    Status start(const AppConfig& config) override;
    Result<std::unique_ptr<Window>> open_window(const WindowSetup& setup) override {
        auto w = std::make_unique<WinWindow>(*this, setup);
        if (auto r = w->create(); !r) return fail(r.error());
        return std::unique_ptr<Window>(std::move(w));
    }

    void post(std::function<void()> task) override { posted_.post(std::move(task)); }
    void run_loop() override {
        running_ = true;
        quit_ = false;
        // Work posted while the windows were being made waited for the loop.
        posted_.rewake();
        MSG msg;
        while (!quit_) {
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0 || got == -1) break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        running_ = false;
    }
    void quit() override {
        quit_ = true;
        if (post_hwnd_) PostMessageW(post_hwnd_, WM_NULL, 0, 0);
    }
    std::string app_origin() const override { return kWebViewAppOrigin; }
    std::string_view bridge_transport() const override { return kWebMessageTransport; }

    Status loop_result() override {
        if (failure_) return fail(failure_->reason);
        return {};
    }
    // The browser process is gone: every view with it. The loop ends and the
    // run fails like a start that failed, dialog included.
    void browser_failed(std::string reason) {
        if (!failure_) failure_ = StartFailure{StartProblem::browser_exited, std::move(reason)};
        quit();
    }

    BackendHost& host() { return host_; }
    ICoreWebView2Environment* environment() { return env_.get(); }
    bool devtools() const { return devtools_; }
    bool serve_embedded() const { return serve_embedded_; }

private:
    static LRESULT CALLBACK post_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == kRunPosted) {
            auto* self = reinterpret_cast<WinBackend*>(GetWindowLongPtrW(h, GWLP_USERDATA));
            if (self) self->drain();
            return 0;
        }
        return DefWindowProcW(h, msg, wp, lp);
    }
    void drain() {
        // Still inside start-up: run_loop wakes the queue again.
        if (!running_) posted_.defer_drain();
        else posted_.drain();
    }
    Status start_failed(StartFailure failure) {
        std::string text = failure.reason;
        failure_ = std::move(failure);
        return fail(std::move(text));
    }

    BackendHost& host_;
    PostedTasks posted_;
    HWND post_hwnd_ = nullptr;
    bool running_ = false;
    bool quit_ = false;
    bool com_initialized_ = false;
    bool devtools_ = false;
    bool serve_embedded_ = true;
    ComPtr<ICoreWebView2Environment> env_;
    std::optional<StartFailure> failure_;
};

LRESULT CALLBACK window_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* w = reinterpret_cast<WinWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    // Holds for the messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, and for those
    // sent after the pointer was cleared, as ~WinWindow does before destroying the window.
    if (!w) return DefWindowProcW(h, msg, wp, lp);
    LRESULT r = 0;
    main_thread_boundary([&] { r = w->handle(h, msg, wp, lp); });
    if (msg == WM_NCDESTROY) SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    return r;
}

Status WinBackend::start(const AppConfig& config) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (SUCCEEDED(hr)) {
        com_initialized_ = true;
    } else if (hr == RPC_E_CHANGED_MODE) {
        return start_failed({StartProblem::environment_failed,
                             "WebView2 需要单线程套间，但主线程已在多线程套间中：" + hresult_text(hr)});
    }
    devtools_ = config.devtools;
    serve_embedded_ = config.dev_url.empty();

    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW post{sizeof post};
    post.lpfnWndProc = &WinBackend::post_proc;
    post.hInstance = inst;
    post.lpszClassName = kPostClass;
    RegisterClassExW(&post);
    post_hwnd_ = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
    if (!post_hwnd_) return fail("无法创建消息窗口：" + platform::win::last_error_text());
    SetWindowLongPtrW(post_hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    posted_.set_wake([hwnd = post_hwnd_]() -> std::uintptr_t {
        PostMessageW(hwnd, kRunPosted, 0, 0);
        return 1;
    });

    WNDCLASSEXW wc{sizeof wc};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &window_proc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    // The program's icon resource 1; test programs have none and get the default.
    wc.hIcon = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    RegisterClassExW(&wc);

    auto exe = platform::executable_path();
    const fs::path program_dir = exe ? exe->parent_path() : fs::path(L".");
    const RuntimeOverrides overrides =
        read_runtime_overrides(program_dir, exe ? exe->filename().wstring() : std::wstring(L"vantor.exe"));
    const RuntimeCandidates found = list_webview2_runtimes(program_dir, overrides);
    auto too_old = [&found](std::string reason) {
        return StartFailure{StartProblem::runtime_too_old, std::move(reason), version_text(*found.too_old),
                            version_text(kOldestRuntime)};
    };
    const std::string too_old_reason =
        found.too_old ? "WebView2 运行时版本过旧：找到 " + version_text(*found.too_old) + "，至少需要 " +
                            version_text(kOldestRuntime)
                      : std::string();
    if (found.list.empty())
        return start_failed(found.too_old ? too_old(too_old_reason) : StartFailure{StartProblem::no_runtime, found.none_reason});

    // An override of the user data folder is the administrator's choice.
    std::wstring data_dir = overrides.user_data_folder.empty() ? widen(config.data_dir) : overrides.user_data_folder;
    if (!data_dir.empty()) {
        std::error_code ec;
        fs::create_directories(fs::path(data_dir), ec);  // the runtime reports what it cannot use
    }
    // The page's reach to API servers anywhere: see web_origin.h.
    auto options = make_environment_options(widen(kWebViewEngineArguments));
    // Each runtime in turn, as the vendor's loader does: one that does not
    // load or refuses to create the environment leaves the next.
    std::string load_problem, create_problem;
    for (const auto& candidate : found.list) {
        auto runtime = load_webview2_runtime(candidate);
        if (!runtime) {
            load_problem = runtime.error();
            continue;
        }
        struct Answer {
            HRESULT result = E_FAIL;
            ComPtr<ICoreWebView2Environment> env;
        };
        auto done = std::make_shared<bool>(false);
        auto answer = std::make_shared<Answer>();
        auto handler = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                     ICoreWebView2Environment*>(
            kIidEnvironmentCompletedHandler, [done, answer](HRESULT result, ICoreWebView2Environment* env) {
                answer->result = result;
                answer->env = ComPtr<ICoreWebView2Environment>::share(env);
                *done = true;
                return S_OK;
            });
        hr = runtime->create(data_dir, handler.get(), options.get());
        if (FAILED(hr)) {
            create_problem = "无法创建 WebView2 环境：" + hresult_text(hr);
            continue;
        }
        if (!pump_until(done, kRuntimeAnswerMs)) {
            create_problem = "无法创建 WebView2 环境：运行时没有应答";
            continue;
        }
        if (FAILED(answer->result) || !answer->env) {
            create_problem =
                "无法创建 WebView2 环境：" + hresult_text(FAILED(answer->result) ? answer->result : E_POINTER);
            continue;
        }
        env_ = std::move(answer->env);
        return {};
    }
    if (!create_problem.empty()) return start_failed({StartProblem::environment_failed, create_problem});
    if (found.too_old) return start_failed(too_old(too_old_reason));
    return start_failed({StartProblem::no_runtime, "WebView2 运行时不可用：" + load_problem});
}

// Clearing the stored pointer before DestroyWindow keeps the resulting messages away from this
// object, so destroyed does not run on this path and the controller has to be closed here. After
// an ordinary close, destroyed has already emptied these members and nothing is left to do.
WinWindow::~WinWindow() {
    page_->view.reset();
    if (hwnd_) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    if (controller_) controller_->Close();
}

Status WinWindow::create() {
    const WindowConfig& c = setup_.config;
    hwnd_ = CreateWindowExW(ex_style(), kWindowClass, widen(c.title).c_str(), style(), CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) return fail("无法创建窗口 " + c.label + "：" + platform::win::last_error_text());
    set_window_icons(hwnd_);
    place();
    if (auto r = create_view(); !r) return r;
    if (c.visible) {
        ShowWindow(hwnd_, c.fullscreen || c.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
        if (c.focused) SetForegroundWindow(hwnd_);
    }
    return {};
}

// Size in logical pixels for the monitor's DPI, centred on the work area
// (the screen less the taskbar), never larger than it.
void WinWindow::place() {
    const WindowConfig& c = setup_.config;
    // r is the size with the frame, so it is the whole window that gets centred: a 1000 by 700
    // window in a 1920 by 1040 work area lands 460 from the left and 170 from the top.
    RECT r = outer_rect(c.width, c.height);
    int w = r.right - r.left, h = r.bottom - r.top;
    MONITORINFO mi{sizeof mi};
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &mi)) return;
    const RECT& work = mi.rcWork;
    int ww = work.right - work.left, wh = work.bottom - work.top;
    w = std::min(w, ww);
    h = std::min(h, wh);
    int x = c.centered ? work.left + (ww - w) / 2 : work.left;
    int y = c.centered ? work.top + (wh - h) / 2 : work.top;
    SetWindowPos(hwnd_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

Status WinWindow::create_view() {
    ICoreWebView2Environment* env = backend_.environment();
    auto done = std::make_shared<bool>(false);
    auto result = std::make_shared<std::pair<HRESULT, ComPtr<ICoreWebView2Controller>>>(E_FAIL, nullptr);
    auto handler =
        make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
            kIidControllerCompletedHandler, [done, result](HRESULT hr, ICoreWebView2Controller* c) {
                result->first = hr;
                result->second = ComPtr<ICoreWebView2Controller>::share(c);
                *done = true;
                return S_OK;
            });
    HRESULT hr = env ? env->CreateCoreWebView2Controller(hwnd_, handler.get()) : E_POINTER;
    if (FAILED(hr)) return fail("无法创建 WebView2 视图：" + hresult_text(hr));
    if (!pump_until(done, kRuntimeAnswerMs)) return fail("无法创建 WebView2 视图：运行时没有应答");
    if (FAILED(result->first) || !result->second)
        return fail("无法创建 WebView2 视图：" + hresult_text(FAILED(result->first) ? result->first : E_POINTER));
    controller_ = std::move(result->second);
    // Drops stay with the shell: the engine neither opens a dropped file nor
    // hands it to the page (older runtimes: see on_navigation_starting).
    if (auto c4 = controller_.query<ICoreWebView2Controller4>(kIidController4)) c4->put_AllowExternalDrop(FALSE);
    ComPtr<ICoreWebView2> view;
    hr = controller_->get_CoreWebView2(view.put());
    if (FAILED(hr) || !view) return fail("无法创建 WebView2 视图：" + hresult_text(FAILED(hr) ? hr : E_POINTER));
    page_->view = view;

    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
        const bool tools = backend_.devtools();
        settings->put_AreDevToolsEnabled(tools);  // also takes "Inspect" out of the context menu
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsWebMessageEnabled(!setup_.bridge_script.empty());
        // Reload, find, print and the developer keys belong to a browser, not to this window.
        if (auto s3 = settings.query<ICoreWebView2Settings3>(kIidSettings3)) s3->put_AreBrowserAcceleratorKeysEnabled(tools);
    }

    EventToken token{};
    if (!backend_.devtools()) {
        // The menu keeps its editing entries; a runtime that cannot say
        // which entries it offers shows none.
        if (auto v11 = view.query<ICoreWebView2_11>(kIidWebView11)) {
            v11->add_ContextMenuRequested(
                make_callback<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                              ICoreWebView2ContextMenuRequestedEventArgs*>(
                    kIidContextMenuRequestedEventHandler,
                    [this](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* a) { return on_context_menu(a); })
                    .get(),
                &token);
        } else if (settings) {
            settings->put_AreDefaultContextMenusEnabled(FALSE);
        }
    }
    view->add_ProcessFailed(
        make_callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
            kIidProcessFailedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) { return on_process_failed(a); })
            .get(),
        &token);
    view->add_NavigationStarting(
        make_callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            kIidNavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
                return on_navigation_starting(a, FrameScope::top);
            })
            .get(),
        &token);
    view->add_FrameNavigationStarting(
        make_callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
            kIidNavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
                return on_navigation_starting(a, FrameScope::sub);
            })
            .get(),
        &token);
    view->add_NewWindowRequested(
        make_callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
            kIidNewWindowRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) { return on_new_window(a); })
            .get(),
        &token);
    view->add_NavigationCompleted(
        make_callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
            kIidNavigationCompletedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) { return on_navigation_completed(a); })
            .get(),
        &token);
    if (!setup_.bridge_script.empty()) {
        view->add_WebMessageReceived(
            make_callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
                kIidWebMessageReceivedEventHandler,
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) { return on_web_message(a); })
                .get(),
            &token);
    }
    view->add_PermissionRequested(
        make_callback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                      ICoreWebView2PermissionRequestedEventArgs*>(
            kIidPermissionRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* a) { return on_permission(a); })
            .get(),
        &token);
    if (backend_.serve_embedded()) {
        view->add_WebResourceRequested(
            make_callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                          ICoreWebView2WebResourceRequestedEventArgs*>(
                kIidWebResourceRequestedEventHandler,
                [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) { return on_resource(a); })
                .get(),
            &token);
        // Requests of every source (the page, its frames, workers) where the
        // runtime can say so; the older filter misses out-of-process frames.
        const std::wstring filter = widen(std::string(kWebViewAppOrigin) + "/*");
        if (auto v22 = view.query<ICoreWebView2_22>(kIidWebView22))
            hr = v22->AddWebResourceRequestedFilterWithRequestSourceKinds(filter.c_str(), kWebResourceContextAll,
                                                                          kRequestSourceAll);
        else
            hr = view->AddWebResourceRequestedFilter(filter.c_str(), kWebResourceContextAll);
        if (FAILED(hr)) return fail("无法注册应用文件的来源：" + hresult_text(hr));
    }
    if (!setup_.bridge_script.empty()) {
        // The bridge must be in place before the first document is created.
        auto added = std::make_shared<bool>(false);
        auto added_hr = std::make_shared<HRESULT>(E_FAIL);
        hr = view->AddScriptToExecuteOnDocumentCreated(
            widen(setup_.bridge_script).c_str(),
            make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
                kIidAddScriptCompletedHandler,
                [added, added_hr](HRESULT r, LPCWSTR) {
                    *added_hr = r;
                    *added = true;
                    return S_OK;
                })
                .get());
        if (SUCCEEDED(hr) && !pump_until(added, kRuntimeAnswerMs)) hr = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        if (SUCCEEDED(hr)) hr = *added_hr;
        if (FAILED(hr)) return fail("无法安装命令桥：" + hresult_text(hr));
    }
    fit_view();
    controller_->put_IsVisible(TRUE);
    hr = view->Navigate(widen(setup_.url).c_str());
    if (FAILED(hr)) return fail("无法打开 " + setup_.url + "：" + hresult_text(hr));
    return {};
}

// Events travel as a web message of data, like command answers. Posting
// returns at once, so the batch counts as taken only when the page says its
// listeners have run: a slow page holds the next batch back, and the hub's
// bounds slow the producers instead of the engine queueing without end.
void WinWindow::deliver_events(std::vector<std::string> batch, std::function<void()> done) {
    release_events();  // the hub keeps one in flight; never strand an older one
    if (!page_->view) {
        backend_.post(std::move(done));
        return;
    }
    // The batch is JSON already: the message's data is the batch itself.
    std::string message = events_message_json(batch, ++events_seq_);
    batch = {};
    if (top_navigation_) {
        // The document now showing is on its way out: the batch goes to the next.
        held_events_ = std::move(message);
        events_done_ = std::move(done);
        return;
    }
    if (FAILED(page_->view->PostWebMessageAsJson(widen(message).c_str()))) {
        backend_.post(std::move(done));
        return;
    }
    events_done_ = std::move(done);
}

// Always from the message loop, never from inside the hub's delivery, so a
// flush cannot run within a flush.
void WinWindow::release_events() {
    // An acknowledgement, a navigation, a new batch or the window closing can each end the wait.
    // The first takes the callback and the rest find none.
    if (!events_done_) return;
    std::function<void()> done = std::move(events_done_);
    // A moved-from std::function may still hold something, so it is emptied explicitly for the
    // test above.
    events_done_ = nullptr;
    backend_.post(std::move(done));
}

// An ack from an app document. Only the batch in flight is released: a late
// answer of a document that has gone, or a guessed one, does nothing.
void WinWindow::on_events_ack(std::string_view message) {
    auto seq = parse_events_ack(message, setup_.bridge_token);
    if (seq && *seq == events_seq_) release_events();
}

bool is_file_url(std::string_view url) {
    // Setting bit 0x20 folds ASCII capitals to small letters, so FILE: and File: match as well as
    // file:. The length test comes first to keep the indexing in range.
    return url.size() >= 5 && (url[0] | 0x20) == 'f' && (url[1] | 0x20) == 'i' && (url[2] | 0x20) == 'l' &&
           (url[3] | 0x20) == 'e' && url[4] == ':';
}

HRESULT WinWindow::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, FrameScope scope) {
    TaskString uri;
    if (FAILED(args->get_Uri(uri.put()))) return args->put_Cancel(TRUE);
    std::string url = uri.utf8();
    if (scope == FrameScope::top && is_file_url(url)) {
        // A runtime that cannot refuse drops opens a dropped file as a page;
        // the app page stays, the file is never shown.
        args->put_Cancel(TRUE);
        backend_.host().on_drop_taken(*this);
        return S_OK;
    }
    if (!setup_.navigation.allows(url, scope)) {
        args->put_Cancel(TRUE);
        backend_.host().on_navigation_refused(*this, url);
        return S_OK;
    }
    if (scope == FrameScope::top) {
        UINT64 id = 0;
        if (SUCCEEDED(args->get_NavigationId(&id))) top_navigation_ = id;
    }
    return S_OK;
}

// Raised for every navigation that ends, refused ones included (not
// successful then). Only the end of the one the window let start brings a
// new document: the old one will not acknowledge its batch, the new one
// gets what waited.
HRESULT WinWindow::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = FALSE;
    if (FAILED(args->get_NavigationId(&id)) || !top_navigation_ || id != *top_navigation_) return S_OK;
    args->get_IsSuccess(&success);
    top_navigation_.reset();
    if (held_events_) {
        std::string message = std::move(*held_events_);
        held_events_.reset();
        if (!page_->view || FAILED(page_->view->PostWebMessageAsJson(widen(message).c_str()))) release_events();
    } else {
        release_events();
    }
    if (success) backend_.host().on_load_finished(*this);
    return S_OK;
}

HRESULT WinWindow::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    ProcessFailedKind kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    if (kind == kBrowserProcessExited) {
        backend_.browser_failed("WebView2 浏览器进程已退出");
        return S_OK;
    }
    // Frames, a page that stopped answering and helper processes are the
    // runtime's to restart or report; only a renderer that is gone leaves
    // the window empty.
    if (kind != kRenderProcessExited) return S_OK;
    backend_.host().on_page_failed(*this, "webview: 页面进程意外退出，已重新加载应用页面");
    // The reload brings a new document, whose arrival releases the batch the
    // gone one never acknowledged; without a reload nothing would.
    if (!page_->view || FAILED(page_->view->Reload())) {
        held_events_.reset();
        release_events();
    }
    return S_OK;
}

HRESULT WinWindow::on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    ComPtr<ICoreWebView2ContextMenuItemCollection> items;
    if (FAILED(args->get_MenuItems(items.put())) || !items) return args->put_Handled(TRUE);
    BOOL editable = FALSE;
    ComPtr<ICoreWebView2ContextMenuTarget> target;
    if (SUCCEEDED(args->get_ContextMenuTarget(target.put())) && target) target->get_IsEditable(&editable);
    UINT32 count = 0;
    items->get_Count(&count);
    std::vector<MenuEntry> entries(count);
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<ICoreWebView2ContextMenuItem> item;
        if (FAILED(items->GetValueAtIndex(i, item.put())) || !item) continue;
        ContextMenuItemKind kind{};
        item->get_Kind(&kind);
        if (kind == kMenuItemSeparator) {
            entries[i].separator = true;
            continue;
        }
        TaskString name;
        if (kind == kMenuItemCommand && SUCCEEDED(item->get_Name(name.put()))) entries[i].action = edit_action_named(name.utf8());
    }
    auto keep = keep_menu_entries(entries, editable != FALSE);
    bool any = false;
    for (UINT32 i = count; i-- > 0;) {
        if (keep[i]) any = true;
        else items->RemoveValueAtIndex(i);
    }
    // Nothing left: no menu at all rather than an empty one.
    if (!any) args->put_Handled(TRUE);
    return S_OK;
}

HRESULT WinWindow::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled without a new web view: no window opens.
    HRESULT hr = args->put_Handled(TRUE);
    TaskString uri;
    args->get_Uri(uri.put());
    backend_.host().on_navigation_refused(*this, uri.utf8());
    return hr;
}

HRESULT WinWindow::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    TaskString source;
    if (FAILED(args->get_Source(source.put()))) return S_OK;
    // Documents of any other origin get no answer at all.
    if (!setup_.navigation.is_app_document(source.utf8())) return S_OK;
    TaskString text;
    if (FAILED(args->TryGetWebMessageAsString(text.put()))) return S_OK;
    std::string message = text.utf8();
    if (is_events_ack(message)) {
        on_events_ack(message);
        return S_OK;
    }
    auto post = parse_numbered_post(message);
    if (!post) return S_OK;
    backend_.host().on_script_message(*this, std::string(post->call), std::make_unique<WinReply>(page_, post->id));
    return S_OK;
}

HRESULT WinWindow::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    TaskString uri;
    request->get_Uri(uri.put());
    std::string u = uri.utf8();
    // The closing slash is part of the comparison, so a longer host name that merely begins with
    // the origin does not match.
    const std::string prefix = std::string(kWebViewAppOrigin) + "/";
    AssetResponse r;
    if (u.compare(0, prefix.size(), prefix) == 0) {
        // Stepping back by one keeps the slash: the host is asked for "/index.html", not
        // "index.html".
        r = backend_.host().serve_asset(std::string_view(u).substr(prefix.size() - 1));
    } else {
        r.status = 404;
        r.reason = "Not Found";
        r.mime = "text/plain";
        r.body = "Not Found";
    }
    std::string headers = "Content-Type: " + r.mime;
    for (const auto& [k, v] : r.headers) headers += "\r\n" + k + ": " + v;
    // SHCreateMemStream copies the bytes, so r may go when the method returns. The stream comes
    // back with one reference that is already ours, hence adopt and not share.
    ComPtr<IStream> body = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(r.body.data()), static_cast<UINT>(r.body.size())));
    if (!body) return E_OUTOFMEMORY;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    HRESULT hr = backend_.environment()->CreateWebResourceResponse(
        body.get(), r.status, widen(r.reason).c_str(), widen(headers).c_str(), response.put());
    if (FAILED(hr)) return hr;
    return args->put_Response(response.get());
}

// With the engine's local-network checks on (web_origin.h), every request of
// the page to a loopback or private address, the API server's and its
// pictures', waits for this answer: nobody sees a prompt in this window, so
// the app's own documents are granted the network kinds here. Those are the
// kinds after window management, and "unknown" on a runtime that has the
// checks but no name for them yet. Our page asks for none of the device and
// window kinds; those, like every request of a player frame, keep the
// runtime's default.
bool grants_to_app(PermissionKind kind) { return kind == kPermissionUnknown || kind > kPermissionWindowManagement; }

HRESULT WinWindow::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    TaskString uri;
    PermissionKind kind = kPermissionUnknown;
    if (FAILED(args->get_Uri(uri.put())) || FAILED(args->get_PermissionKind(&kind))) return S_OK;
    if (grants_to_app(kind) && setup_.navigation.is_app_document(uri.utf8())) return args->put_State(kPermissionAllow);
    return S_OK;
}

void WinWindow::evaluate(std::string script, std::function<void(Result<std::string>)> done) {
    if (!page_->view) {
        done(fail("窗口已关闭"));
        return;
    }
    // Shared because two places may have to call it: the completion handler, and the check at the
    // end when the script could not be started.
    auto cb = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
    HRESULT hr = page_->view->ExecuteScript(
        widen(script).c_str(),
        make_callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
            kIidExecuteScriptCompletedHandler,
            [cb](HRESULT r, LPCWSTR json) {
                // json is the script's value as JSON text, so a page string arrives with its
                // quotes. A null pointer is turned into the JSON null.
                if (FAILED(r)) (*cb)(fail("脚本执行失败：" + hresult_text(r)));
                else (*cb)(json ? platform::win::narrow_lossy(json) : std::string("null"));
                return S_OK;
            })
            .get());
    if (FAILED(hr)) (*cb)(fail("脚本执行失败：" + hresult_text(hr)));
}

LRESULT WinWindow::handle(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_GETMINMAXINFO: {
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
        const WindowConfig& c = setup_.config;
        // A limit of 0 leaves the system's default for that direction. The limits are logical
        // client sizes, while ptMinTrackSize counts the whole window in physical pixels, hence
        // outer_rect.
        if (c.min_width > 0 || c.min_height > 0) {
            RECT r = outer_rect(c.min_width, c.min_height);
            if (c.min_width > 0) mmi->ptMinTrackSize.x = r.right - r.left;
            if (c.min_height > 0) mmi->ptMinTrackSize.y = r.bottom - r.top;
        }
        return 0;
    }
    case WM_DPICHANGED: {
        // The system's suggestion keeps the logical size on the new monitor.
        const RECT* s = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(h, nullptr, s->left, s->top, s->right - s->left, s->bottom - s->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        fit_view();
        return 0;
    case WM_MOVE:
        // The web view places its pop-ups, such as drop-down lists, by screen position and has to
        // be told that the parent moved.
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        return 0;
    case WM_SETFOCUS:
        // Windows gives the focus to the outer window; it is passed on so that typing reaches the
        // page.
        if (controller_) controller_->MoveFocus(kMoveFocusProgrammatic);
        return 0;
    case WM_CLOSE:
        DestroyWindow(h);
        return 0;
    case WM_DESTROY:
        destroyed();
        return 0;
    default:
        return DefWindowProcW(h, msg, wp, lp);
    }
}

void WinWindow::destroyed() {
    held_events_.reset();
    top_navigation_.reset();
    release_events();
    page_->view.reset();
    if (controller_) {
        controller_->Close();
        controller_.reset();
    }
    hwnd_ = nullptr;
    backend_.host().on_window_closed(*this);
}

}  // namespace

// Only constructs the backend; COM and the runtime are not touched until start.
std::unique_ptr<Backend> make_backend(BackendHost& host) { return std::make_unique<WinBackend>(host); }

}  // namespace vantor::webview
