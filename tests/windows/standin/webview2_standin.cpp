// Stand-in WebView2 runtime for the Windows suites only (never shipped).
// It exports both entry points the host may find (the loader library's and
// the installed runtime's), implements the COM objects the host uses from the
// same declarations, records what the host asks, and lets a test play the
// engine's part through standin_call():
//   {"op":"state"}                          what was recorded so far
//   {"op":"request","uri":U[,"from_frame":true]}
//                                           a resource request (of an out-of-process frame)
//                                           -> the answer
//   {"op":"message","source":S,"text":T}    a web message from a document at S
//   {"op":"navigate","uri":U}               a navigation the page starts
//   {"op":"new_window","uri":U}             window.open / target=_blank
//   {"op":"permission","uri":U,"kind":K}    a document at U asks for permission K -> the state set
//   {"op":"frame_navigate","uri":U}         a frame of the page loads U
//   {"op":"drop_file","path":P}             a file dropped on the view
//   {"op":"process_failed","kind":K}        a process of the engine ended (1 renderer, 0 browser)
//   {"op":"context_menu","editable":B,"items":[N...]}
//                                           a right-click offering the entries named N ("-" a
//                                           separator) -> what the menu shows
//   {"op":"close"}                          the user closes the window
//   {"op":"reset"}                          forget everything (a new host run)
// Every op runs on the thread that created the view, as the engine's events do.
// As the documented runtime does: NavigationStarting comes on a later turn
// than Navigate; every navigation ends with NavigationCompleted (refused
// ones unsuccessful), the new document arriving in between; a web message
// is delivered on a later turn and only to the document present when it was
// posted.
#include <windows.h>
#include <objidl.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview/win/webview2_api.h"

using namespace vantor::webview::win;
using nlohmann::json;

namespace {

// Acts as a browser engine inside the host's own process. Creating an environment makes a message
// window on the calling thread, and later() queues closures to it, which is how the environment,
// the controller with its View, and the navigation steps reach the host's handlers. In the other
// direction standin_call sends a JSON op to the same window, run_op passes it to the View, and the
// View invokes the stored handler with an argument object from which it reads the host's decision.
// What the host did collects in one JSON object behind a mutex. An environment must exist before
// ops are accepted, and a controller before those that touch the view.
std::string utf8(const wchar_t* w) {
    if (!w) return {};
    // With a length of -1 the count includes the terminator: "ab" gives 3, so the string is made 2
    // long. A failed conversion gives 0 and ends as an empty string.
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    // The n-th byte written is the terminator, which lands on the one the string already keeps
    // after its last character.
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}
// The reverse of utf8. It reads up to the first NUL, so text with an embedded NUL is cut there.
std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    return w;
}
// Strings handed to the host are the caller's to free with CoTaskMemFree.
LPWSTR task_string(const std::string& s) {
    std::wstring w = wide(s);
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    // The extra character copies the terminator. When the allocation fails the null result goes
    // back, and the getters turn it into E_OUTOFMEMORY.
    if (p) memcpy(p, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    return p;
}

// ---- what the host did ----

struct Recorded {
    // Guards state, which is reached from the engine's thread and from whichever thread calls an
    // exported entry point. It is not recursive, so no code may call note or append while it holds
    // the lock.
    std::mutex m;
    // Starts as an empty object and gains keys as things happen, so an absent key means that the
    // event has not occurred since the start or the last reset.
    json state = json::object();
};
// Built on first use, so it exists however early an exported function is called.
Recorded& rec() {
    static Recorded r;
    return r;
}
// Keeps the latest value only: a second put_Bounds replaces the first. For a history use append.
void note(const std::string& key, json value) {
    std::lock_guard lock(rec().m);
    rec().state[key] = std::move(value);
}
// A key that does not exist yet starts as null, and push_back turns null into an array. One key
// must not be used with both note and append, since push_back throws on a plain value.
void append(const std::string& key, json value) {
    std::lock_guard lock(rec().m);
    rec().state[key].push_back(std::move(value));
}

// ---- the engine's thread ----

constexpr UINT kRun = WM_APP + 7;
// Set on the first environment creation and kept for the life of the process; a reset leaves it
// alone, as later runs of the host share it.
HWND g_engine = nullptr;  // message window on the host's UI thread

// Runs closures on the thread that owns the window. lParam points to a std::function and wParam
// tells who owns it: 1 for a heap copy posted by later(), 0 for a job on the stack of a waiting
// standin_call.
LRESULT CALLBACK engine_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kRun) {
        auto* fn = reinterpret_cast<std::function<void()>*>(lp);
        (*fn)();
        // A sent job must not be deleted here, as it lives in the caller's frame.
        if (wp) delete fn;  // posted work owns itself
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}
// A window belongs to the thread that creates it, so the first caller decides where all later work
// runs. That thread has to pump messages, or queued steps never happen. Further calls do nothing.
void ensure_engine_thread() {
    if (g_engine) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = engine_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vantor.standin.engine";
    RegisterClassW(&wc);
    // A message-only window: it is never shown and gets no broadcasts, so it does not disturb the
    // host's own windows.
    g_engine = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}
// Later on the engine's thread, as the engine answers asynchronously.
void later(std::function<void()> fn) { PostMessageW(g_engine, kRun, 1, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn)))); }

// A run of the whole program (VANTOR_STANDIN_RECORD=file): once the first
// page has loaded, what was recorded goes to the file and the window closes,
// as a person would close it.
void close_when_asked();

// ---- COM plumbing ----

template <class... Ifaces>
class Object : public Ifaces... {
public:
    // Virtual so that the delete in Release reaches the derived class and releases the Ref members
    // it holds.
    virtual ~Object() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // The new count is kept in a local because the object, and refs_ with it, may be gone by the
    // time it is returned.
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    // Completes a QueryInterface. The caller casts to the requested interface first, since a void
    // pointer cannot be adjusted afterwards, and the added reference belongs to whoever asked.
    HRESULT answer(void** out, void* p) {
        *out = p;
        AddRef();
        return S_OK;
    }
    // A new object already counts its creator as one reference, which is why fresh objects go into
    // a Ref with add set to false.
    std::atomic<ULONG> refs_{1};
};

// Owns one reference to a COM object and gives it back when destroyed. With add true it shares a
// pointer that somebody else holds; with add false it takes over the creator's reference. Wrapping
// a new object with add true would leave the count at 2, and it would never drop to zero.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* raw, bool add = true) : p(raw) {
        if (p && add) p->AddRef();
    }
    Ref(const Ref& o) : p(o.p) {
        if (p) p->AddRef();
    }
    // The new reference is taken before the old one is dropped. Assigning a Ref to itself at a
    // count of 1 goes 1, 2, 1, where the other order would destroy the object halfway.
    Ref& operator=(const Ref& o) {
        if (o.p) o.p->AddRef();
        if (p) p->Release();
        p = o.p;
        return *this;
    }
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Identity code for classes with a single interface: IUnknown and that interface succeed, anything
// else sets the result to null and fails. A class that answers to several interface ids writes its
// own QueryInterface.
#define STANDIN_UNKNOWN(IID_, IFACE)                                              \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { \
        if (!out) return E_POINTER;                                               \
        if (riid == IID_IUnknown || riid == IID_) return answer(out, static_cast<IFACE*>(this)); \
        *out = nullptr;                                                           \
        return E_NOINTERFACE;                                                     \
    }                                                                             \
    ULONG STDMETHODCALLTYPE AddRef() override { return Object::AddRef(); }        \
    ULONG STDMETHODCALLTYPE Release() override { return Object::Release(); }

// ---- event arguments ----

class NavigationArgs : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    // Lives on the caller's side of one Invoke. The host sets Cancel during the handler, and the
    // View reads cancelled() once the handler has returned.
    NavigationArgs(std::string uri, bool user, UINT64 id) : uri_(std::move(uri)), user_(user), id_(id) {}
    STANDIN_UNKNOWN(kIidNavigationStartingEventArgs, ICoreWebView2NavigationStartingEventArgs)
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = task_string(uri_)) ? S_OK : E_OUTOFMEMORY; }
    // The comma form used in these getters stores the value first and then returns S_OK.
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return *v = user_, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override { return *v = FALSE, S_OK; }
    // Unsupported objects are reported with an error and a null result, so the host does not read
    // an uninitialised pointer.
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** h) override { return *h = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* c) override { return *c = cancel_, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL c) override { return cancel_ = c, S_OK; }
    // The completion carries the same number, which lets the host match a start with its end.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }
    bool cancelled() const { return cancel_; }

private:
    std::string uri_;
    BOOL user_;
    UINT64 id_;
    // A handler that does nothing lets the navigation go on.
    BOOL cancel_ = FALSE;
};

// The single failure status reported, because a navigation fails here just when the host has
// cancelled it.
constexpr int kWebErrorOperationCanceled = 14;

// Tells the host how the navigation with this id ended.
class CompletedArgs : public Object<ICoreWebView2NavigationCompletedEventArgs> {
public:
    CompletedArgs(UINT64 id, bool success) : id_(id), success_(success) {}
    STANDIN_UNKNOWN(kIidNavigationCompletedEventArgs, ICoreWebView2NavigationCompletedEventArgs)
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override { return *v = success_, S_OK; }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* v) override {
        // The conditional is evaluated before the assignment, so the status is 0 on success and 14
        // otherwise, and S_OK is what the method returns.
        return *v = success_ ? 0 : kWebErrorOperationCanceled, S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = id_, S_OK; }

private:
    UINT64 id_;
    BOOL success_;
};

// Carries the number from the op unchanged, so a test can also send a kind that the host does not
// know.
class ProcessFailedArgs : public Object<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(int kind) : kind_(kind) {}
    STANDIN_UNKNOWN(kIidProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs)
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* k) override {
        return *k = static_cast<ProcessFailedKind>(kind_), S_OK;
    }

private:
    int kind_;
};

// ---- the context menu ----

class MenuItem : public Object<ICoreWebView2ContextMenuItem> {
public:
    // The name "-" marks a separator. Hosts see it as "separator" with the separator kind, while
    // name() keeps the dash for the answer given to the test.
    explicit MenuItem(std::string name) : name_(std::move(name)) {}
    STANDIN_UNKNOWN(kIidContextMenuItem, ICoreWebView2ContextMenuItem)
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* n) override {
        return (*n = task_string(name_ == "-" ? "separator" : name_)) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* l) override { return get_Name(l); }
    HRESULT STDMETHODCALLTYPE get_CommandId(INT32* id) override { return *id = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* t) override { return (*t = task_string("")) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE get_Icon(IStream** i) override { return *i = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Kind(ContextMenuItemKind* k) override {
        return *k = name_ == "-" ? kMenuItemSeparator : kMenuItemCommand, S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* e) override { return *e = TRUE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* c) override { return *c = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** c) override { return *c = nullptr, E_NOINTERFACE; }
    // The handler is not kept, so a fixed token is enough and a custom item can never be selected.
    HRESULT STDMETHODCALLTYPE add_CustomItemSelected(IUnknown*, EventToken* t) override { return t->value = 1, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventToken) override { return S_OK; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// The list a handler edits in place. What is left in it after the handler returns is what the menu
// would show.
class MenuItems : public Object<ICoreWebView2ContextMenuItemCollection> {
public:
    STANDIN_UNKNOWN(kIidContextMenuItemCollection, ICoreWebView2ContextMenuItemCollection)
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* c) override { return *c = static_cast<UINT32>(items_.size()), S_OK; }
    // The extra reference is the caller's to release; it keeps the item alive even if it is then
    // removed from the list.
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 i, ICoreWebView2ContextMenuItem** out) override {
        if (i >= items_.size()) return E_INVALIDARG;
        *out = items_[i].p;
        (*out)->AddRef();
        return S_OK;
    }
    // Removing an entry moves the later ones down: after removing index 0 of [copy, paste, print],
    // paste is at 0. A host that walks the list forward must not advance after a removal.
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 i) override {
        if (i >= items_.size()) return E_INVALIDARG;
        items_.erase(items_.begin() + i);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32, ICoreWebView2ContextMenuItem*) override { return E_NOTIMPL; }
    // The Ref takes over the new item's first reference, so the list is its sole owner until the
    // host asks for it.
    void add(const std::string& name) { items_.push_back(Ref<MenuItem>(new MenuItem(name), false)); }
    // Uses the names as the test gave them, separators as "-", so the answer compares directly
    // with the op's items.
    json names() const {
        json out = json::array();
        for (const auto& i : items_) out.push_back(i->name());
        return out;
    }

private:
    std::vector<Ref<MenuItem>> items_;
};

class MenuTarget : public Object<ICoreWebView2ContextMenuTarget> {
public:
    // Editability is the one property a test can vary; links, selection and addresses are reported
    // as absent or empty.
    explicit MenuTarget(bool editable) : editable_(editable) {}
    STANDIN_UNKNOWN(kIidContextMenuTarget, ICoreWebView2ContextMenuTarget)
    HRESULT STDMETHODCALLTYPE get_Kind(int* k) override { return *k = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* e) override { return *e = editable_, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* m) override { return *m = TRUE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* u) override { return (*u = task_string("")) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* u) override { return (*u = task_string("")) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* h) override { return *h = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* u) override { return (*u = task_string("")) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* h) override { return *h = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* t) override { return (*t = task_string("")) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* h) override { return *h = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* u) override { return (*u = task_string("")) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* h) override { return *h = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* t) override { return (*t = task_string("")) ? S_OK : E_OUTOFMEMORY; }

private:
    BOOL editable_;
};

class MenuArgs : public Object<ICoreWebView2ContextMenuRequestedEventArgs> {
public:
    // The list is shared with context_menu, which keeps its own reference and reads the same
    // object after the handler; the target is created here and owned by the arguments alone.
    MenuArgs(MenuItems* items, bool editable) : items_(items), target_(new MenuTarget(editable), false) {}
    STANDIN_UNKNOWN(kIidContextMenuRequestedEventArgs, ICoreWebView2ContextMenuRequestedEventArgs)
    HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** i) override {
        *i = items_.p;
        (*i)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** t) override {
        *t = target_.p;
        (*t)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Location(POINT* p) override { return *p = POINT{10, 10}, S_OK; }
    HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* id) override { return *id = -1, S_OK; }
    // Setting this means the host deals with the menu itself, and context_menu then reports that
    // nothing was shown.
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override { return handled_ = h, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* h) override { return *h = handled_, S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** d) override { return *d = nullptr, E_NOTIMPL; }
    bool handled() const { return handled_; }

private:
    Ref<MenuItems> items_;
    Ref<MenuTarget> target_;
    BOOL handled_ = FALSE;
};

class NewWindowArgs : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    // Collects the host's decision on a requested window; View::new_window reads both flags after
    // the handler.
    explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
    STANDIN_UNKNOWN(kIidNewWindowRequestedEventArgs, ICoreWebView2NewWindowRequestedEventArgs)
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = task_string(uri_)) ? S_OK : E_OUTOFMEMORY; }
    // Remembers just whether a view was supplied. It takes no reference, so the pointer must not
    // be used later.
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* w) override { return new_window_ = w != nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** w) override { return *w = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override { return handled_ = h, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* h) override { return *h = handled_, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return *v = TRUE, S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** d) override { return *d = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown** f) override { return *f = nullptr, E_NOTIMPL; }
    bool handled() const { return handled_; }
    bool new_window() const { return new_window_; }

private:
    std::string uri_;
    BOOL handled_ = FALSE;
    bool new_window_ = false;
};

class PermissionArgs : public Object<ICoreWebView2PermissionRequestedEventArgs> {
public:
    // The kind is the op's number, cast to the enum when the host asks for it.
    PermissionArgs(std::string uri, int kind) : uri_(std::move(uri)), kind_(kind) {}
    STANDIN_UNKNOWN(kIidPermissionRequestedEventArgs, ICoreWebView2PermissionRequestedEventArgs)
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return (*uri = task_string(uri_)) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionKind* k) override {
        return *k = static_cast<PermissionKind>(kind_), S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_State(PermissionState* st) override { return *st = state_, S_OK; }
    HRESULT STDMETHODCALLTYPE put_State(PermissionState st) override { return state_ = st, S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** d) override { return *d = nullptr, E_NOTIMPL; }
    int state() const { return state_; }

private:
    std::string uri_;
    int kind_;
    // Stays at default unless the handler sets it, so a test can tell a decision from silence.
    PermissionState state_ = kPermissionDefault;
};

class MessageArgs : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // The source is whatever the test claims, which allows messages that pretend to come from a
    // foreign document.
    MessageArgs(std::string source, std::string text) : source_(std::move(source)), text_(std::move(text)) {}
    STANDIN_UNKNOWN(kIidWebMessageReceivedEventArgs, ICoreWebView2WebMessageReceivedEventArgs)
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* s) override { return (*s = task_string(source_)) ? S_OK : E_OUTOFMEMORY; }
    // The text is wrapped as a JSON string: hi becomes "hi" with its quotes, and quotes inside it
    // are escaped.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* j) override {
        return (*j = task_string(json(text_).dump())) ? S_OK : E_OUTOFMEMORY;
    }
    // Messages here are plain strings, so this fails only when memory runs out.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* t) override {
        return (*t = task_string(text_)) ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::string source_, text_;
};

class Request : public Object<ICoreWebView2WebResourceRequest> {
public:
    // Describes a plain GET without a body. The host can rewrite the address, but nothing it sets
    // for method or content is stored.
    explicit Request(std::string uri) : uri_(std::move(uri)) {}
    STANDIN_UNKNOWN(kIidWebResourceRequest, ICoreWebView2WebResourceRequest)
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* u) override { return (*u = task_string(uri_)) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR u) override { return uri_ = utf8(u), S_OK; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* m) override { return (*m = task_string("GET")) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** c) override { return *c = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Headers(IUnknown** h) override { return *h = nullptr, E_NOTIMPL; }

private:
    std::string uri_;
};

class Response : public Object<ICoreWebView2WebResourceResponse> {
public:
    // Takes its own reference to the stream, so the host may release its own afterwards. A null
    // stream is allowed and gives an empty body.
    Response(IStream* content, int status, std::string reason, std::string headers)
        : content_(content), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {}
    STANDIN_UNKNOWN(kIidWebResourceResponse, ICoreWebView2WebResourceResponse)
    HRESULT STDMETHODCALLTYPE get_Content(IStream** c) override {
        *c = content_.p;
        // A response without content hands out null, which must not be counted.
        if (*c) (*c)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream* c) override { return content_ = Ref<IStream>(c), S_OK; }
    HRESULT STDMETHODCALLTYPE get_Headers(IUnknown** h) override { return *h = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* s) override { return *s = status_, S_OK; }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int s) override { return status_ = s, S_OK; }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* r) override { return (*r = task_string(reason_)) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR r) override { return reason_ = utf8(r), S_OK; }

    // Turns the host's answer into JSON for the test and for commit. Reading moves the position of
    // the host's stream and leaves it at the end.
    json describe() const {
        std::string body;
        if (content_) {
            LARGE_INTEGER zero{};
            // The host may have left the position after the data it wrote, and reading from there
            // would give an empty body.
            content_->Seek(zero, STREAM_SEEK_SET, nullptr);
            char buf[65536];
            // A read at the end can still report success, so the loop needs the byte count of zero
            // to stop.
            ULONG got = 0;
            while (SUCCEEDED(content_->Read(buf, sizeof buf, &got)) && got > 0) body.append(buf, got);
        }
        return {{"status", status_}, {"reason", reason_}, {"headers", headers_}, {"body", body}};
    }

private:
    Ref<IStream> content_;
    int status_;
    std::string reason_, headers_;
};

class ResourceArgs : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // Pairs one request with the answer the host may set. No answer leaves the response null.
    explicit ResourceArgs(std::string uri) : request_(new Request(std::move(uri)), false) {}
    STANDIN_UNKNOWN(kIidWebResourceRequestedEventArgs, ICoreWebView2WebResourceRequestedEventArgs)
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** r) override {
        *r = request_.p;
        (*r)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** r) override {
        *r = response_.p;
        if (*r) (*r)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
        // Keeps a reference beyond the handler, because the View reads the response after Invoke
        // returns. Passing null clears an earlier answer.
        return response_ = Ref<ICoreWebView2WebResourceResponse>(r), S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** d) override { return *d = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* c) override { return *c = kWebResourceContextAll, S_OK; }
    // A borrowed pointer, valid while these arguments live.
    ICoreWebView2WebResourceResponse* response() const { return response_.p; }

private:
    Ref<Request> request_;
    Ref<ICoreWebView2WebResourceResponse> response_;
};

// ---- settings, view, controller, environment ----

class Settings : public Object<ICoreWebView2Settings3> {
public:
    // The newer settings interface extends the older one, so one pointer serves the three ids.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == kIidSettings || riid == kIidSettings3)
            return answer(out, static_cast<ICoreWebView2Settings3*>(this));
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Object::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Object::Release(); }
// Writes a getter and setter pair whose value lives in the recorded state under "settings" and not
// in the object. A state op therefore shows the flags directly, and a reset drops them. Within an
// existing settings object, a key that was not set reads as true.
#define STANDIN_FLAG(Name, Key)                                                   \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* v) override {                      \
        std::lock_guard lock(rec().m);                                            \
        *v = rec().state["settings"].value(Key, true);                            \
        return S_OK;                                                              \
    }                                                                             \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL v) override {                       \
        std::lock_guard lock(rec().m);                                            \
        rec().state["settings"][Key] = v != FALSE;                                \
        return S_OK;                                                              \
    }
    STANDIN_FLAG(IsScriptEnabled, "script")
    STANDIN_FLAG(IsWebMessageEnabled, "web_message")
    STANDIN_FLAG(AreDefaultScriptDialogsEnabled, "script_dialogs")
    STANDIN_FLAG(IsStatusBarEnabled, "status_bar")
    STANDIN_FLAG(AreDevToolsEnabled, "devtools")
    STANDIN_FLAG(AreDefaultContextMenusEnabled, "context_menus")
    STANDIN_FLAG(AreHostObjectsAllowed, "host_objects")
    STANDIN_FLAG(IsZoomControlEnabled, "zoom_control")
    STANDIN_FLAG(IsBuiltInErrorPageEnabled, "error_page")
    STANDIN_FLAG(AreBrowserAcceleratorKeysEnabled, "accelerator_keys")
#undef STANDIN_FLAG
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* v) override { return (*v = task_string("standin")) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return S_OK; }
};

class View;
// Borrowed, not counted: the Controller sets it when it makes its View and clears it when it is
// destroyed, and a reset drops it too.
View* g_view = nullptr;  // the one view of the process (engine thread only)

// An old runtime (VANTOR_STANDIN_OLD_RUNTIME) offers only the first
// interfaces: no later controller, no context-menu event, no filter by source.
bool old_runtime() { return GetEnvironmentVariableW(L"VANTOR_STANDIN_OLD_RUNTIME", nullptr, 0) > 0; }

// Holds one handler for each event it supports and plays the engine around them. Methods called by
// the host record the call and queue the consequences; methods called by run_op invoke the
// handlers at once. Handlers may call straight back into this object, so they are always invoked
// without the recording lock.
class View : public Object<ICoreWebView2_22> {
public:
    // One pointer serves all accepted ids because the later interfaces extend the first. An old
    // runtime refuses 11 and 22, so a host has to cope with E_NOINTERFACE there.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == kIidWebView ||
            (!old_runtime() && (riid == kIidWebView11 || riid == kIidWebView22)))
            return answer(out, static_cast<ICoreWebView2_22*>(this));
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Object::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Object::Release(); }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** s) override {
        *s = settings_.p;
        (*s)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return (*uri = task_string(source_)) ? S_OK : E_OUTOFMEMORY; }
    // Only records and queues. The address is copied, as the caller's string may be gone by the
    // time the closure runs, and no handler is called before this returns.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        append("calls", "Navigate");
        append("navigations", utf8(uri));
        std::string u = utf8(uri);
        // The queued closure holds a reference, so the View survives even if the host lets go of
        // it before that turn.
        Ref<View> self(this);
        later([self, u] { self->navigate(u, false); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
// Writes add and remove for an event that can be raised. There is one slot: a second add replaces
// the first handler, and remove clears the slot whatever token it is given. Tokens count up from
// 1, and the slot's reference keeps the handler alive.
#define STANDIN_EVENT(Name, Handler, Slot)                                                           \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* h, EventToken* t) override {                       \
        if (!h || !t) return E_INVALIDARG;                                                           \
        Slot = Ref<Handler>(h);                                                                      \
        t->value = ++tokens_;                                                                        \
        append("calls", "add_" #Name);                                                               \
        return S_OK;                                                                                 \
    }                                                                                                \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventToken) override {                                   \
        Slot = Ref<Handler>();                                                                       \
        return S_OK;                                                                                 \
    }
// For events that are never raised: the call is recorded and a token given, but the handler is not
// stored, so the host gets no reference released and no callback.
#define STANDIN_NO_EVENT(Name)                                                                       \
    HRESULT STDMETHODCALLTYPE add_##Name(IUnknown*, EventToken* t) override {                        \
        if (t) t->value = ++tokens_;                                                                 \
        append("calls", "add_" #Name);                                                               \
        return S_OK;                                                                                 \
    }                                                                                                \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventToken) override { return S_OK; }
    STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, on_navigation_)
    STANDIN_NO_EVENT(ContentLoading)
    STANDIN_NO_EVENT(SourceChanged)
    STANDIN_NO_EVENT(HistoryChanged)
    STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, on_completed_)
    STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, on_frame_navigation_)
    STANDIN_NO_EVENT(FrameNavigationCompleted)
    STANDIN_NO_EVENT(ScriptDialogOpening)
    STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, on_permission_)
    STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, on_process_failed_)
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
        append("calls", "AddScriptToExecuteOnDocumentCreated");
        // The scripts are stored as text and not run. commit reports how many were registered when
        // a document arrived, which shows whether a script came in time for the page.
        append("document_scripts", utf8(script));
        Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler(h);
        // The handler may be null when the host does not want the id. The id is the same for every
        // script, so it does not tell them apart.
        later([handler] {
            if (handler) handler->Invoke(S_OK, L"script-1");
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return S_OK; }
    // Records the text without running it. The completion gets the JSON text null, which is what a
    // script without a result gives.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) override {
        append("executed", utf8(script));
        Ref<ICoreWebView2ExecuteScriptCompletedHandler> handler(h);
        later([handler] {
            if (handler) handler->Invoke(S_OK, L"null");
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, IUnknown*) override { return E_NOTIMPL; }
    // Goes through a whole navigation, so the host sees a new start event and may cancel it. The
    // address is the one current at the call, even if another navigation is committed before the
    // closure runs.
    HRESULT STDMETHODCALLTYPE Reload() override {
        append("calls", "Reload");
        std::string u = source_;
        Ref<View> self(this);
        later([self, u] { self->navigate(u, false); });
        return S_OK;
    }
    // The value is recorded in parsed form, so a test compares structure and not spacing. The last
    // argument makes malformed text yield a discarded value where parse would otherwise throw.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR j) override {
        post(json::parse(utf8(j), nullptr, false));
        return S_OK;
    }
    // Recorded as a JSON string, which keeps it apart from an object sent with
    // PostWebMessageAsJson.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR t) override { return post(utf8(t)), S_OK; }
    STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, on_message_)
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, IUnknown*) override { return E_NOTIMPL; }
    // There is no separate browser process, so the host's own id is given.
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* pid) override { return *pid = GetCurrentProcessId(), S_OK; }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* c) override { return *c = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* c) override { return *c = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE GoBack() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown** r) override { return *r = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, on_new_window_)
    STANDIN_NO_EVENT(DocumentTitleChanged)
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* t) override { return (*t = task_string("")) ? S_OK : E_OUTOFMEMORY; }
    // Recorded although nothing is done with the object, so a test can see from the calls that a
    // host has used it.
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return append("calls", "AddHostObjectToScript"), S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return append("calls", "OpenDevToolsWindow"), S_OK; }
    STANDIN_NO_EVENT(ContainsFullScreenElementChanged)
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* c) override { return *c = FALSE, S_OK; }
    STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, on_resource_)
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext c) override {
        // No source_kinds is stored for this older call, and matches_filter takes that as covering
        // no frame requests.
        append("resource_filters", {{"uri", utf8(uri)}, {"context", static_cast<int>(c)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, WebResourceContext) override { return S_OK; }
    STANDIN_NO_EVENT(WindowCloseRequested)
    // ICoreWebView2_2 to _21: present for their slots, never asked for.
    STANDIN_NO_EVENT(WebResourceResponseReceived)
    HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override { return E_NOTIMPL; }
    STANDIN_NO_EVENT(DOMContentLoaded)
    HRESULT STDMETHODCALLTYPE get_CookieManager(IUnknown** m) override { return *m = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** e) override { return *e = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TrySuspend(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR, int) override {
        // The call is recorded before it is refused, so the attempt is visible in the state even
        // though the host gets an error.
        return append("calls", "SetVirtualHostNameToFolderMapping"), E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override { return E_NOTIMPL; }
    STANDIN_NO_EVENT(FrameCreated)
    STANDIN_NO_EVENT(DownloadStarting)
    STANDIN_NO_EVENT(ClientCertificateRequested)
    HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override { return append("calls", "OpenTaskManagerWindow"), S_OK; }
    HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, IUnknown*, IUnknown*) override { return E_NOTIMPL; }
    STANDIN_NO_EVENT(IsMutedChanged)
    HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) override { return S_OK; }
    STANDIN_NO_EVENT(IsDocumentPlayingAudioChanged)
    HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* v) override { return *v = FALSE, S_OK; }
    STANDIN_NO_EVENT(IsDefaultDownloadDialogOpenChanged)
    HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(int* v) override { return *v = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* v) override { return *v = POINT{}, S_OK; }
    HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) override { return S_OK; }
    STANDIN_NO_EVENT(BasicAuthenticationRequested)
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(LPCWSTR, LPCWSTR, LPCWSTR, IUnknown*) override {
        return E_NOTIMPL;
    }
    STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler, on_context_menu_)
    STANDIN_NO_EVENT(StatusBarTextChanged)
    HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* t) override { return (*t = task_string("")) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE get_Profile(IUnknown** p) override { return *p = nullptr, E_NOTIMPL; }
    STANDIN_NO_EVENT(ServerCertificateErrorDetected)
    HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(IUnknown*) override { return E_NOTIMPL; }
    STANDIN_NO_EVENT(FaviconChanged)
    HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR* u) override { return (*u = task_string("")) ? S_OK : E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE GetFavicon(int, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Print(IUnknown*, IUnknown*) override { return append("calls", "Print"), E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowPrintUI(int) override { return append("calls", "ShowPrintUI"), E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PrintToPdfStream(IUnknown*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(IUnknown*, int, LPCWSTR) override { return E_NOTIMPL; }
    STANDIN_NO_EVENT(LaunchingExternalUriScheme)
    HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(int* v) override { return *v = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* id) override { return *id = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE ExecuteScriptWithResult(LPCWSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, WebResourceContext c, WebResourceRequestSourceKinds kinds) override {
        // The kinds are stored as a bit mask, and matches_filter tests the document bit in it for
        // requests from frames.
        append("resource_filters", {{"uri", utf8(uri)}, {"context", static_cast<int>(c)},
                                    {"source_kinds", static_cast<unsigned>(kinds)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR, WebResourceContext,
                                                                                     WebResourceRequestSourceKinds) override {
        return S_OK;
    }
#undef STANDIN_EVENT
#undef STANDIN_NO_EVENT

    // A message from the host: delivered on a later turn, to the document
    // it was posted to; a document that has gone by then never sees it.
    void post(json message) {
        Ref<View> self(this);
        // The number of the document present now. With document 1 showing and a commit already
        // queued, the commit makes it 2 before this message's turn, and the message goes to
        // lost_messages.
        const int document = document_;
        later([self, message = std::move(message), document] {
            // The comparison happens on the later turn, so it sees a commit or a renderer exit
            // that came in between.
            append(self->document_ == document ? "posted" : "lost_messages", message);
        });
    }
    // Calls the host first and counts the page as gone afterwards. A message posted from inside
    // the handler is therefore still addressed to the dead page and ends up lost.
    void process_failed(int kind) {
        Ref<ProcessFailedArgs> args(new ProcessFailedArgs(kind), false);
        if (on_process_failed_) on_process_failed_->Invoke(this, args.p);
        // From document 1 this moves to 2 without a new page; a reload then commits 3. Other kinds
        // of failure leave the document in place.
        if (kind == kRenderProcessExited) ++document_;  // the page is gone with its renderer
    }
    // Raises the context-menu event and answers with what the user would see. The entries in names
    // have to be strings, as get throws on other types.
    json context_menu(bool editable, const json& names) {
        Ref<MenuItems> items(new MenuItems(), false);
        for (const auto& n : names) items->add(n.get<std::string>());
        bool enabled;
        {
            // The lock covers just this read. The handler invoked below may change settings or be
            // recorded, which takes the same mutex.
            std::lock_guard lock(rec().m);
            enabled = rec().state["settings"].value("context_menus", true);
        }
        // With default menus switched off the event is not raised at all, so the handler has no
        // say.
        if (!enabled) return {{"shown", false}, {"items", json::array()}};
        Ref<MenuArgs> args(new MenuArgs(items.p, editable), false);
        // Runs to its end before the next line, so removals made by the host are already in items.
        if (on_context_menu_) on_context_menu_->Invoke(this, args.p);
        if (args->handled()) return {{"shown", false}, {"items", json::array()}};
        // With items [copy, print] and a handler that removes print, the answer is shown with
        // [copy]. Without a handler the list comes back as given.
        return {{"shown", true}, {"items", items->names()}};
    }

    // A navigation as the engine runs it: starting (which the host may
    // cancel); on a later turn the new document, with the scripts registered
    // so far; on a turn after that the completion. A cancelled navigation
    // completes too, unsuccessfully, and leaves the document as it was.
    bool navigate(const std::string& uri, bool user) {
        // Main-frame and frame navigations draw from the same counter, starting at 1, so an id is
        // not reused within a view.
        const UINT64 id = ++navigation_ids_;
        Ref<NavigationArgs> args(new NavigationArgs(uri, user, id), false);
        if (on_navigation_) on_navigation_->Invoke(this, args.p);
        // Recorded after the handler, because the host's decision is part of the entry.
        append("navigation_events", {{"uri", uri}, {"cancelled", args->cancelled()}, {"id", id}});
        Ref<View> self(this);
        if (args->cancelled()) {
            // Still on a later turn, so the completion cannot arrive inside the call that started
            // the navigation.
            later([self, id] { self->complete(id, false); });
            return false;
        }
        // Two nested turns: the first puts the new document in place and queues the second, which
        // completes. Work already queued when the commit runs is handled between them and meets
        // the new document.
        later([self, uri, id] {
            self->commit(uri);
            later([self, id] { self->complete(id, true); });
        });
        // True means that the host allowed it; the document itself is not there yet when the
        // caller gets this answer.
        return true;
    }
    // Makes the new document current. The number changes before the file is requested, so a
    // message the host posts while answering that request is addressed to the new document.
    void commit(const std::string& uri) {
        source_ = uri;
        ++document_;
        // The document's own file, fetched as the engine would.
        json page = request(uri);
        // Taken after the request, which locks the same mutex while matching filters and runs a
        // host handler that may record more.
        std::lock_guard lock(rec().m);
        // The default covers a host that has registered no script, which counts as 0.
        json scripts = rec().state.value("document_scripts", json::array());
        json doc = {{"uri", uri}, {"scripts", scripts.size()}, {"index", document_}};
        // Without a matching filter or an answer from the host, the entry has no status, headers
        // or size.
        if (page.value("answered", false)) {
            doc["status"] = page["status"];
            doc["headers"] = page["headers"];
            // Only the length is kept, so page files do not fill the recorded state.
            doc["body_bytes"] = page.value("body", "").size();
        }
        rec().state["documents"].push_back(std::move(doc));
    }
    // The result is recorded before the handler runs, so whatever the handler causes comes after
    // it in the record.
    void complete(UINT64 id, bool success) {
        append("navigation_completed", {{"id", id}, {"success", success}});
        Ref<CompletedArgs> a(new CompletedArgs(id, success), false);
        if (on_completed_) on_completed_->Invoke(this, a.p);
        // A cancelled navigation does not count as a loaded page and so does not end a recorded
        // run.
        if (success) close_when_asked();
    }
    // Asks the frame handler and nothing more: source, document number and completion events
    // belong to the main page and stay as they are.
    bool navigate_frame(const std::string& uri) {
        Ref<NavigationArgs> args(new NavigationArgs(uri, false, ++navigation_ids_), false);
        if (on_frame_navigation_) on_frame_navigation_->Invoke(this, args.p);
        return !args->cancelled();
    }
    // `from_frame`: asked by an out-of-process frame of the page, whose
    // requests only a filter naming the document source kind sees.
    json request(const std::string& uri, bool from_frame = false) {
        // As in the engine, the host's handler is not called for an address it has not registered
        // a filter for.
        if (!matches_filter(uri, from_frame)) return {{"intercepted", false}};
        Ref<ResourceArgs> args(new ResourceArgs(uri), false);
        if (on_resource_) on_resource_->Invoke(this, args.p);
        // Valid because responses come from CreateWebResourceResponse below, which makes this
        // class. A host that supplied its own implementation of the interface would break this
        // cast.
        auto* r = static_cast<Response*>(args->response());
        // Intercepted but not answered: the handler was missing or set no response, which a test
        // can tell from a request that no filter matched.
        if (!r) return {{"intercepted", true}, {"answered", false}};
        json out = r->describe();
        out["intercepted"] = true;
        out["answered"] = true;
        return out;
    }
    // Calls the handler directly, so its effects that do not go through later() are in place when
    // the op returns. Without a handler the message is dropped.
    void message(const std::string& source, const std::string& text) {
        Ref<MessageArgs> args(new MessageArgs(source, text), false);
        if (on_message_) on_message_->Invoke(this, args.p);
    }
    // No handler, or the state left at default: the runtime's own answer.
    json permission(const std::string& uri, int kind) {
        Ref<PermissionArgs> args(new PermissionArgs(uri, kind), false);
        if (on_permission_) on_permission_->Invoke(this, args.p);
        // The answer is the numeric state, read after the handler has had its chance to set it.
        return {{"state", args->state()}};
    }
    // The answer separates three things: whether the host handled it, whether it supplied a view,
    // and whether the engine would have opened a window.
    json new_window(const std::string& uri) {
        Ref<NewWindowArgs> args(new NewWindowArgs(uri), false);
        if (on_new_window_) on_new_window_->Invoke(this, args.p);
        // Not handled: the engine would open a browser window of its own.
        return {{"handled", args->handled()}, {"new_window", args->new_window()}, {"opened", !args->handled()}};
    }

private:
    // Decides from the recorded filters whether the host would see a request. Holding the lock
    // through the loop is fine, as no handler is called from here.
    bool matches_filter(const std::string& uri, bool from_frame) {
        std::lock_guard lock(rec().m);
        for (const auto& f : rec().state.value("resource_filters", json::array())) {
            // A missing mask counts as 0, so a filter added through the older call never matches a
            // frame's request.
            if (from_frame && (f.value("source_kinds", 0u) & kRequestSourceDocument) == 0) continue;
            std::string pattern = f.value("uri", "");
            // The pattern is treated as a prefix: "app:*" becomes "app:" and matches any address
            // that begins so. Other wildcards are compared literally, and "*" alone matches
            // everything.
            if (!pattern.empty() && pattern.back() == '*') pattern.pop_back();
            if (uri.compare(0, pattern.size(), pattern) == 0) return true;
        }
        return false;
    }

    Ref<Settings> settings_{new Settings(), false};
    // What get_Source reports and Reload uses until the first commit; a cancelled navigation
    // leaves it unchanged.
    std::string source_ = "about:blank";
    std::int64_t tokens_ = 0;
    // Empty slots mean no handler, which is why each Invoke is preceded by a check.
    Ref<ICoreWebView2NavigationStartingEventHandler> on_navigation_, on_frame_navigation_;
    Ref<ICoreWebView2NavigationCompletedEventHandler> on_completed_;
    Ref<ICoreWebView2WebMessageReceivedEventHandler> on_message_;
    Ref<ICoreWebView2NewWindowRequestedEventHandler> on_new_window_;
    Ref<ICoreWebView2PermissionRequestedEventHandler> on_permission_;
    Ref<ICoreWebView2WebResourceRequestedEventHandler> on_resource_;
    Ref<ICoreWebView2ProcessFailedEventHandler> on_process_failed_;
    Ref<ICoreWebView2ContextMenuRequestedEventHandler> on_context_menu_;
    UINT64 navigation_ids_ = 0;
    // Goes up with each commit and each renderer exit. Messages compare it to find out whether
    // their page is still there, so it must never go back.
    int document_ = 0;
};

class Controller : public Object<ICoreWebView2Controller4> {
public:
    // The View's first reference is taken over by view_, and g_view merely points at it so that
    // ops can find it.
    explicit Controller(HWND parent) : parent_(parent), view_(new View(), false) { g_view = view_.p; }
    // Compares first, since after a reset a newer controller may have put its own View there,
    // which this one must not clear.
    ~Controller() override {
        if (g_view == view_.p) g_view = nullptr;
    }
    // On an old runtime the later interface is refused, so such a host cannot switch off external
    // drops and the flag stays TRUE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == kIidController || (riid == kIidController4 && !old_runtime()))
            return answer(out, static_cast<ICoreWebView2Controller4*>(this));
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Object::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Object::Release(); }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color* c) override { return *c = Color{255, 255, 255, 255}, S_OK; }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* s) override { return *s = 1.0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* v) override { return *v = TRUE, S_OK; }
    HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(IUnknown*, EventToken* t) override { return t->value = 6, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_BoundsMode(int* m) override { return *m = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_BoundsMode(int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* a) override { return *a = allow_drop_, S_OK; }
    // Kept in the object for the drop_file op and recorded for the test. The key is absent from
    // the state when the host never set it.
    HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL a) override {
        allow_drop_ = a;
        note("allow_external_drop", a != FALSE);
        return S_OK;
    }
    bool allows_drop() const { return allow_drop_; }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override { return *v = visible_, S_OK; }
    // The object starts invisible, as a host has to show it; the latest value is recorded.
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override { return visible_ = v, note("visible", v != FALSE), S_OK; }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override { return *r = bounds_, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        bounds_ = r;
        // Recorded as [left, top, right, bottom], so width is the third number minus the first.
        note("bounds", {r.left, r.top, r.right, r.bottom});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* f) override { return *f = 1.0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, EventToken* t) override { return t->value = 1, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventToken) override { return S_OK; }
    // Passes through put_Bounds so that bounds set this way are recorded as well; the zoom is
    // ignored.
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT r, double) override { return put_Bounds(r); }
    HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventToken* t) override { return t->value = 2, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventToken* t) override { return t->value = 3, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventToken* t) override { return t->value = 4, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, EventToken* t) override { return t->value = 5, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* h) override { return *h = parent_, S_OK; }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND h) override { return parent_ = h, S_OK; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    // Records the call and tears nothing down, so the view can still be queried after the host has
    // closed it.
    HRESULT STDMETHODCALLTYPE Close() override {
        append("calls", "Controller.Close");
        note("closed", true);
        return S_OK;
    }
    // Hands out another reference to the same View on each call, which the host releases.
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
        *v = view_.p;
        (*v)->AddRef();
        return S_OK;
    }
    // The host's own window, to which the closing messages are posted.
    HWND parent() const { return parent_; }

private:
    HWND parent_;
    BOOL allow_drop_ = TRUE;
    BOOL visible_ = FALSE;
    RECT bounds_{};
    Ref<View> view_;
};

// Points at the latest controller. The reference that keeps it alive is taken in
// CreateCoreWebView2Controller; a reset clears this pointer without releasing it.
Controller* g_controller = nullptr;

class Environment : public Object<ICoreWebView2Environment> {
public:
    STANDIN_UNKNOWN(kIidEnvironment, ICoreWebView2Environment)
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
        // Fails at once for something that is not a window. The handler is then never called, so
        // the host must look at the return value too.
        if (!IsWindow(parent)) return E_INVALIDARG;
        append("calls", "CreateCoreWebView2Controller");
        note("parent_is_window", true);
        Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler(h);
        // Controller and View come into being on the later turn, so ops that need a view answer
        // with an error until then.
        later([handler, parent] {
            Ref<Controller> c(new Controller(parent), false);
            g_controller = c.p;
            // The count goes from 1 to 2 here and falls back to 1 when c leaves scope, apart from
            // references the host takes in the handler.
            c->AddRef();  // kept until the process ends: the test reads it after the host let go
            note("ready", true);
            handler->Invoke(S_OK, c.p);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        // On success the new response's first reference passes to the caller, who releases it
        // after put_Response has taken another.
        if (!out) return E_POINTER;
        *out = new Response(content, status, utf8(reason), utf8(headers));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* v) override {
        return (*v = task_string("0.0.0.0 stand-in")) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown*, EventToken* t) override { return t->value = 1, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventToken) override { return S_OK; }
};

// Shared by both exported entry points; entry records which one the host found. S_OK means just
// that an answer will follow: success and refusal alike reach the handler on a later turn.
HRESULT create_environment(const char* entry, LPCWSTR user_data_folder, IUnknown* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
    if (!h) return E_POINTER;
    // Comes before anything is queued, because later() posts to the window made here.
    ensure_engine_thread();
    note("entry", entry);
    note("user_data_folder", utf8(user_data_folder));
    // The options are read while the environment is made, as the runtime does.
    ICoreWebView2EnvironmentOptions* opts = nullptr;
    // Options are optional. An object that does not offer the expected interface is passed over,
    // and the browser_arguments and target_version keys stay absent.
    if (options && SUCCEEDED(options->QueryInterface(kIidEnvironmentOptions, reinterpret_cast<void**>(&opts))) && opts) {
        LPWSTR args = nullptr;
        if (SUCCEEDED(opts->get_AdditionalBrowserArguments(&args))) note("browser_arguments", utf8(args));
        // Freed whether or not the getter succeeded, as CoTaskMemFree accepts null.
        CoTaskMemFree(args);
        LPWSTR target = nullptr;
        if (SUCCEEDED(opts->get_TargetCompatibleBrowserVersion(&target))) note("target_version", utf8(target));
        CoTaskMemFree(target);
        opts->Release();
    }
    wchar_t self[MAX_PATH] = L"";
    HMODULE mod = nullptr;
    // Looks up the module by the address of this function, which gives the DLL where a null name
    // would give the program. The reference count is left alone, so there is nothing to free.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&create_environment), &mod);
    GetModuleFileNameW(mod, self, MAX_PATH);
    note("library", utf8(self));
    // A test can make the runtime refuse, as a broken installation does.
    // VANTOR_STANDIN_REFUSE_IN=TEXT: only a copy whose path holds TEXT refuses.
    wchar_t refuse[16] = L"", refuse_in[MAX_PATH] = L"";
    // The path must contain the text exactly, including case. This lets one of two copies refuse,
    // so a test can watch the host fall back to the other.
    const bool refuses_here = GetEnvironmentVariableW(L"VANTOR_STANDIN_REFUSE_IN", refuse_in, MAX_PATH) > 0 &&
                              wcsstr(self, refuse_in) != nullptr;
    // Any non-empty value counts; the content of the buffer is not looked at.
    if (GetEnvironmentVariableW(L"VANTOR_STANDIN_REFUSE", refuse, 16) > 0 || refuses_here) {
        Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(h);
        // The refusal arrives through the handler with a null environment, so the host has to
        // check the result before using the pointer.
        later([handler] { handler->Invoke(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr); });
        return S_OK;
    }
    Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler(h);
    later([handler] {
        // Released when the closure ends; the environment lives on only if the host takes a
        // reference in its handler.
        Ref<Environment> env(new Environment(), false);
        handler->Invoke(S_OK, env.p);
    });
    return S_OK;
}

// Runs after each successful completion and does nothing in an ordinary test, where the variable
// is not set.
void close_when_asked() {
    wchar_t path[MAX_PATH] = L"";
    if (GetEnvironmentVariableW(L"VANTOR_STANDIN_RECORD", path, MAX_PATH) == 0 || !g_controller) return;
    // VANTOR_STANDIN_RENDERER_GONE: the first page's renderer ends once it
    // has loaded; the window closes after the page is back.
    static bool renderer_gone = false;
    // Taken once per process: the first load ends the renderer and returns, and the completion
    // after the host's recovery finds the flag set and goes on to write the file.
    if (!renderer_gone && GetEnvironmentVariableW(L"VANTOR_STANDIN_RENDERER_GONE", nullptr, 0) > 0) {
        renderer_gone = true;
        // Queued so that the failure reaches the host after the completion has returned, and
        // checked again because the view may be gone by then.
        later([] {
            if (g_view) g_view->process_failed(kRenderProcessExited);
        });
        return;
    }
    std::string text;
    {
        // The state is turned into text under the lock, and the slower file work happens outside
        // it.
        std::lock_guard lock(rec().m);
        text = rec().state.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    // Replaces an existing file, so the record holds this run alone.
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD n = 0;
        WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
        CloseHandle(f);
    }
    // Posted after the file is written and closed, since the host may end the process when it
    // handles the message.
    PostMessageW(g_controller->parent(), WM_CLOSE, 0, 0);
}

// Maps one op to one call and returns its answer. It runs on the engine's thread, so it may use
// the global pointers and call handlers directly.
json run_op(const json& in) {
    std::string op = in.value("op", "");
    if (op == "state") {
        // The return value is copied while the lock is held, so the caller gets a consistent
        // snapshot.
        std::lock_guard lock(rec().m);
        return rec().state;
    }
    if (op == "reset") {
        // A new life of the host in the same process: forget the old view.
        std::lock_guard lock(rec().m);
        // Comes before the check for a view, so a reset works at any time after the engine thread
        // exists. The old objects are forgotten and not destroyed, since the host may still hold
        // them.
        rec().state = json::object();
        g_view = nullptr;
        g_controller = nullptr;
        return json::object();
    }
    // True between the creation of the environment and that of the controller, and again after a
    // reset; a test can repeat its op until this error goes away.
    if (!g_view || !g_controller) return {{"error", "no view yet"}};
    if (op == "request") return g_view->request(in.value("uri", ""), in.value("from_frame", false));
    if (op == "process_failed") {
        // Without a kind the renderer is taken to have ended.
        g_view->process_failed(in.value("kind", 1));
        return json::object();
    }
    if (op == "context_menu") return g_view->context_menu(in.value("editable", false), in.value("items", json::array()));
    if (op == "message") {
        g_view->message(in.value("source", ""), in.value("text", ""));
        return json::object();
    }
    // Marked as started by the user. The answer tells whether the host allowed it; the commit and
    // the completion follow on later turns.
    if (op == "navigate") return {{"navigated", g_view->navigate(in.value("uri", ""), true)}};
    if (op == "drop_file") {
        // A view that refuses external drops takes nothing; otherwise the
        // engine opens the dropped file as a page.
        if (!g_controller->allows_drop()) return {{"navigated", false}, {"engine_refused", true}};
        std::string path = in.value("path", "");
        for (auto& c : path)
            if (c == '\\') c = '/';
        return {{"navigated", g_view->navigate("file:///" + path, true)}};
    }
    if (op == "new_window") return g_view->new_window(in.value("uri", ""));
    if (op == "permission") return g_view->permission(in.value("uri", ""), in.value("kind", 0));
    if (op == "frame_navigate") return {{"navigated", g_view->navigate_frame(in.value("uri", ""))}};
    if (op == "close") {
        // Posted and not sent, so the op can answer before the host begins to close.
        PostMessageW(g_controller->parent(), WM_CLOSE, 0, 0);
        return json::object();
    }
    // Also the answer when the op key is missing, with nothing after the text.
    return {{"error", "unknown op " + op}};
}

}  // namespace

extern "C" {

// The first argument is ignored; the rest goes to create_environment, recorded with the entry
// "loader".
__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR, LPCWSTR user_data_folder, IUnknown* options, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
    return create_environment("loader", user_data_folder, options, h);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool use_loader_conventions, int runtime_kind, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
    // These two arguments exist only on this entry point, so they are recorded here before the
    // common path takes over.
    note("runtime_call", {{"use_loader_conventions", use_loader_conventions}, {"runtime_kind", runtime_kind}});
    return create_environment("runtime", user_data_folder, options, h);
}

// Any thread: the op runs on the engine's thread. The answer is freed with standin_free.
__declspec(dllexport) char* standin_call(const char* request) {
    json in = json::parse(request ? request : "", nullptr, false);
    json out;
    // Lets a test begin asking before the host has created an environment.
    if (!g_engine) {
        out = {{"error", "no engine thread yet"}};
    } else {
        // Captures by reference, which holds because SendMessageW returns only after the job has
        // run.
        std::function<void()> job = [&] { out = run_op(in); };
        // wParam 0 tells engine_proc not to delete the job. From another thread this blocks until
        // the host's thread handles messages, so that thread must not be waiting for the caller.
        SendMessageW(g_engine, kRun, 0, reinterpret_cast<LPARAM>(&job));
    }
    // Bodies may hold bytes that are not UTF-8, such as images; they are replaced in the text,
    // where dump would otherwise throw.
    std::string text = out.dump(-1, ' ', false, json::error_handler_t::replace);
    // Allocated by this module's C runtime, so it has to go back through standin_free: the caller
    // may be linked to another runtime. Null means that memory ran out.
    char* p = static_cast<char*>(malloc(text.size() + 1));
    if (p) memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

// Accepts null, so a caller may pass on a failed answer unchecked.
__declspec(dllexport) void standin_free(char* p) { free(p); }

}  // extern "C"
