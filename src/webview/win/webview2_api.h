/*
 * Lays out the COM interfaces, enums, identifiers and entry-point types through which the host and
 * the WebView2 runtime call each other. An entry point delivers an environment to a completion
 * handler; the environment creates a controller the same way, and the controller hands out the web
 * view. The web view gives access to its settings and raises events, passing each handler an
 * arguments object through which the host reads the details and sets its answer. Results travel as
 * HRESULT and values come back through out pointers. Interfaces that extend one another share the
 * front of one method table, so a changed base moves the slots of everything derived from it.
 */
#pragma once
// Our declarations of the WebView2 COM interfaces the host uses (and that the
// test stand-in runtime implements). Written from the published interface
// facts: identifiers, method order and argument types. Every interface must
// list all methods up to the last one we call, in order, because the slot is
// the method's position; tests/windows/webview2_slots_test.cpp pins each slot.
// Handlers of events we never subscribe to are typed IUnknown* here: the
// argument is a pointer either way.
#include <windows.h>
#include <objidl.h>

#include <cstdint>

namespace vantor::webview::win {

// One 64-bit integer, the layout of the Windows SDK's EventRegistrationToken. An add_ method
// writes it through a pointer and the matching remove_ method takes it by value, so its size must
// stay eight bytes.
struct EventToken {
    std::int64_t value;
};

// The fixed int type keeps the argument 32 bits wide, as the runtime expects. With the value 0 a
// filter matches on the URL alone, whatever the kind of resource: document, script, picture or
// fetch.
enum WebResourceContext : int { kWebResourceContextAll = 0 };
// Whose requests a resource filter sees; all of them here (the documents of
// the page and its frames, and any worker).
enum WebResourceRequestSourceKinds : unsigned { kRequestSourceDocument = 1, kRequestSourceAll = 0xffffffffu };
// The reason for focus that the host gives by code, as opposed to focus that arrives by tabbing
// forwards or backwards.
enum MoveFocusReason : int { kMoveFocusProgrammatic = 0 };
// Kinds of permission a page can ask for. 1-12 are the device, storage and
// window kinds (microphone ... window management); the local- and loopback-
// network kinds came after them.
enum PermissionKind : int { kPermissionUnknown = 0, kPermissionWindowManagement = 12 };
// Default leaves the decision to the runtime, which may ask the user with its own prompt; Allow
// and Deny settle the request without one.
enum PermissionState : int { kPermissionDefault = 0, kPermissionAllow = 1, kPermissionDeny = 2 };
// Names the first four kinds. The runtime can report higher numbers, for instance when a helper
// process ends, so code that switches on this type needs a branch for values without a name.
enum ProcessFailedKind : int {
    // The most serious kind: the controller and web view made from this browser process no longer
    // work, and a new environment is needed to go on.
    kBrowserProcessExited = 0,
    // The browser process is still there, so the web view object stays valid and Reload() can
    // bring the page back in a new renderer.
    kRenderProcessExited = 1,
    // The process still exists but does not react. The report can come again while the page stays
    // stuck, so a response to it should tolerate repeats.
    kRenderProcessUnresponsive = 2,
    // Concerns a frame that has its own renderer; the top document keeps running.
    kFrameRenderProcessExited = 3,
};
// The kind decides which properties of a menu item matter: a check box or radio item has a checked
// state, a submenu has children, and a separator has no command to run.
enum ContextMenuItemKind : int { kMenuItemCommand = 0, kMenuItemCheckBox = 1, kMenuItemRadio = 2, kMenuItemSeparator = 3, kMenuItemSubmenu = 4 };

// Declared ahead because the handlers come first and take pointers to objects whose definitions
// follow further down. A pointer needs no complete type.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ContextMenuRequestedEventArgs;
struct ICoreWebView2ContextMenuItem;
struct ICoreWebView2ContextMenuItemCollection;
struct ICoreWebView2ContextMenuTarget;

// ---- completion handlers and event handlers (the host implements them) ----

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // Check result before using environment, which is of use only on success. As with any COM
    // argument, the pointer is borrowed for the length of the call: a host that keeps it must
    // AddRef it.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // The controller arrives some time after the request, so the parent window may already be
    // closing when this runs. Keeping the controller past the call takes an AddRef.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // The script counts as installed only once this has run; a navigation started earlier may load
    // a document without it. The id is what RemoveScriptToExecuteOnDocumentCreated() takes, and it
    // must be copied to be kept.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    // The value of the script's last expression, written as JSON: 1 + 1 gives the text 2, while a
    // string comes back with its quotes and escapes and has to be parsed. A value that JSON cannot
    // express comes back as null.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR result_as_json) = 0;
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    // Serves both top and frame navigations, and the arguments carry nothing that tells the two
    // apart. A host that listens to both needs two handler objects, or one flag in each, to pick
    // the right FrameScope for NavigationPolicy.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    // Runs for failed navigations too, so being called does not mean that the page is there; the
    // arguments say which it was.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // Runs for each postMessage() of the page's script. With kWebMessageTransport that is either a
    // numbered call or an acknowledgement of an event batch.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    // Runs before a window opens, so the host can still refuse it or supply one of its own through
    // the arguments.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    // Called only for requests that match a filter the host has added. A request left without a
    // response goes on to the network as usual.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
struct ICoreWebView2PermissionRequestedEventHandler : IUnknown {
    // The answer goes into the arguments' state; returning without setting it leaves the runtime's
    // default behaviour.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    // One event covers the browser, renderer and frame processes, so the handler has to read the
    // kind before deciding how to recover.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};
struct ICoreWebView2ContextMenuRequestedEventHandler : IUnknown {
    // Runs before the menu is shown, so the items can still be changed or the whole menu replaced.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContextMenuRequestedEventArgs* args) = 0;
};

// The environment's options, an object the host implements and the runtime
// (or the loader library) reads once, while it creates the environment.
// Strings handed out are allocated with CoTaskMemAlloc; the reader frees them.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // Command-line switches for the browser process. Web views that use the same user data folder
    // share one such process, so their environments have to be given the same arguments; a
    // mismatch makes creation fail.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    // The setters hold slots between the getters. An implementation must provide them even if its
    // values are fixed, or every getter after this one would be called at the wrong position.
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    // The runtime version the host was made for, as dotted numbers in text form.
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    // BOOL is a four-byte int. An implementation that wrote a one-byte C++ bool through this
    // pointer would leave three bytes of the caller's variable unset.
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// ---- runtime objects ----

struct ICoreWebView2Environment : IUnknown {
    // Asynchronous: the HRESULT says only whether the request was accepted, and the outcome goes
    // to the handler. The handler is called on the thread that asked, which must keep pumping
    // messages or the call never arrives.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // Builds the answer a resource handler passes to put_Response(). All headers go into one
    // string, one per line. The body may be read after this returns, so the stream has to own its
    // data or keep it alive through its reference count.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                                                                LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    // The caller frees the string with CoTaskMemFree. It can carry a channel name after the
    // numbers, so a version comparison must stop at the first blank.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventToken token) = 0;
};

// The host's side of a web view: where it sits in the parent window, whether it shows, and who has
// the focus. The page itself is reached through get_CoreWebView2(). With three IUnknown methods in
// front, these 23 methods fill slots 3 to 25.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    // Hiding also lets the runtime stop drawing the page, which is why it is worth calling when
    // the parent window is minimised.
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is in client coordinates of the parent and is passed by value. The web view
    // does not follow its parent's size, so this has to be called again after each resize.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
    // A factor rather than a percentage: 1.0 is normal size and 1.5 is 150 %.
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventToken token) = 0;
    // Changes both in one step, so the page is not laid out once for the new size and again for
    // the new zoom.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;
    // The page lives in a window of its own, so when the parent gets the keyboard focus the host
    // has to pass it on with this call.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventToken token) = 0;
    // Returns a plain window handle, not a COM object, so there is nothing to release.
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;
    // For moves of the parent that leave the bounds unchanged. Without it, things the runtime
    // places in screen coordinates, such as drop-down lists, can appear at the old position.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Ends the web view whatever references are still held; releasing pointers alone depends on
    // everyone else releasing theirs. After it, calls on the controller and its web view fail.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // By COM rules an interface returned through an out pointer already carries a reference for
    // the caller, who must release it. This holds for the other getters here that return objects.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// Four bytes with alpha first: opaque red is {255, 255, 0, 0}. A COLORREF has another byte order
// and cannot be cast to this.
struct Color {
    BYTE a, r, g, b;
};
// Adds slots 26 and 27 behind the 23 methods of the base. Derived controllers extend the same
// table, so a pointer to a later one also works as a pointer to an earlier one.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color* color) = 0;
    // Shown where the page has not painted yet, so a colour close to the page's own avoids a flash
    // while it loads. An alpha of 0 makes the background transparent; values between 0 and 255 are
    // refused.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;
};
// Its eight methods take slots 28 to 35. They deal with display scaling and must be listed for
// Controller4 to start at slot 36.
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
    virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* v) = 0;
    // When on, the runtime adjusts the rasterization scale itself as the window moves to a monitor
    // with another scale; when off, the host has to set it.
    virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL v) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventToken token) = 0;
    // An enum in the published interface. A plain int has the same size, so the call is the same.
    virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(int* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(int mode) = 0;
};
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
    virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* allow) = 0;
    // Slot 37. FALSE stops drags from outside the web view from reaching the page, in line with
    // the rule in navigation_policy.h that the host takes dropped files and URLs itself.
    virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0;
};

// The page: navigation, scripts, messages and the events around them. Its 58 methods fill slots 3
// to 60, and the interfaces from _2 to _22 continue from 61. Each add_ method has a remove_ method
// directly after it, which is a quick check that none was left out.
struct ICoreWebView2 : IUnknown {
    // Most changes to the settings take effect at the next navigation, so they belong before the
    // first Navigate().
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    // The URL of the top document, allocated for the caller, who frees it with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Returns once the navigation is requested, not when the page has loaded; that is reported
    // through NavigationCompleted. The URL needs its scheme, and malformed text is refused with an
    // error.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    // The resulting document is not at the app's origin, so NavigationPolicy::is_app_document()
    // would not hold for its address.
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;
    // Raised for links, scripts, history and reloads as well as for Navigate(), and again for each
    // redirect, so a rule applied in this one handler sees every address on the way.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                            EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventToken token) = 0;
    // The navigation id in the arguments matches the one from NavigationStarting, which tells a
    // late completion from that of a newer navigation.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                             EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken token) = 0;
    // Frame navigations reuse the navigation-starting handler and arguments.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                                 EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventToken token) = 0;
    // Subscribe before the first navigation; a request made while no handler is registered gets
    // the runtime's default treatment.
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                             EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventToken token) = 0;
    // The sign that the page or the whole runtime has gone; without a handler the host learns of
    // it only through calls that start to fail.
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken token) = 0;
    // The script runs before the page's own scripts in each new document, including those in
    // frames. A script meant for the app alone must therefore check where it is running. Documents
    // that are already loaded are not affected.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Runs once in the current top document and is lost at the next navigation, unlike a script
    // added for document creation.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* stream, IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // The page gets the parsed value in e.data. kWebMessageTransport accepts only objects, so
    // replies {id, reply} and batches {events, seq} have to be sent this way. The text must be
    // valid JSON or the call fails.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    // The page gets a plain string, which kWebMessageTransport ignores because its type is not
    // object.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
    // A subscription belongs to the web view, not to a document, so it lasts across navigations
    // and may hear from whichever page is loaded. The source in the arguments tells which one it
    // was.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                            EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken token) = 0;
    // The parameters are a JSON object in text form, and the result arrives at the handler later.
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR params_json, IUnknown* handler) = 0;
    // The browser process, not the renderer. Web views on the same user data folder report the
    // same number.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* pid) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) = 0;
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event, IUnknown** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // Left unhandled, the runtime opens a window of its own for window.open and target=_blank, so
    // the refusal required by navigation_policy.h needs a handler here.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                            EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    // Makes a host object callable from page script. It takes a VARIANT, so the object has to
    // support IDispatch.
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) = 0;
    // Subscribing alone brings no calls: at least one filter must be added as well, and a filter
    // without a handler does nothing either.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                              EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
    // Removes the filter that was added with the same URL pattern and context; a pair that was
    // never added is an error.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventToken token) = 0;
};

// The later web-view interfaces, each adding to the one before. Only _11
// (context menus) and _22 (resource filters by request source) are asked for;
// the ones between are listed for their slots.
struct ICoreWebView2_2 : ICoreWebView2 {
    // Slot 61, directly after the last method of the base. The seven methods here end at slot 67.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventToken token) = 0;
    // For navigations that Navigate() cannot express, such as a POST with a body or extra headers.
    virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CookieManager(IUnknown** manager) = 0;
    // Leads from a web view back to the environment that made it, which is the object that creates
    // resource responses.
    virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};
struct ICoreWebView2_3 : ICoreWebView2_2 {
    // Works only while the controller is invisible; making it visible again resumes the page.
    virtual HRESULT STDMETHODCALLTYPE TrySuspend(IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* suspended) = 0;
    // Serves a folder under a host name without a request handler. The access argument is an enum
    // in the published interface, passed here as an int of the same size.
    virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR host, LPCWSTR folder, int access) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR host) = 0;
};
struct ICoreWebView2_4 : ICoreWebView2_3 {
    // From here to _10 the methods take slots 73 to 98. They differ in number per interface, so a
    // line dropped in any of them would shift the context-menu event in _11.
    virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventToken token) = 0;
};
struct ICoreWebView2_5 : ICoreWebView2_4 {
    virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventToken token) = 0;
};
struct ICoreWebView2_6 : ICoreWebView2_5 {
    virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;
};
struct ICoreWebView2_7 : ICoreWebView2_6 {
    virtual HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR path, IUnknown* settings, IUnknown* handler) = 0;
};
struct ICoreWebView2_8 : ICoreWebView2_7 {
    virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* muted) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL muted) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* playing) = 0;
};
struct ICoreWebView2_9 : ICoreWebView2_8 {
    virtual HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* open) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() = 0;
    virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(int* alignment) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(int alignment) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* margin) = 0;
    // POINT is passed by value, eight bytes; declaring a pointer here would change what the callee
    // reads.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT margin) = 0;
};
struct ICoreWebView2_10 : ICoreWebView2_9 {
    virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventToken token) = 0;
};
struct ICoreWebView2_11 : ICoreWebView2_10 {
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(LPCWSTR session, LPCWSTR method,
                                                                           LPCWSTR params_json, IUnknown* handler) = 0;
    // Slot 100: 61 slots up to the end of the base, counting from 0, then 38 from _2 to _10 and
    // one for the method above. On a runtime too old for _11, QueryInterface fails and this event
    // cannot be had.
    virtual HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                                               EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventToken token) = 0;
};
// From here to _21 the methods take slots 102 to 122 and exist in this header to put _22 at the
// right position.
struct ICoreWebView2_12 : ICoreWebView2_11 {
    virtual HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* text) = 0;
};
struct ICoreWebView2_13 : ICoreWebView2_12 {
    virtual HRESULT STDMETHODCALLTYPE get_Profile(IUnknown** profile) = 0;
};
struct ICoreWebView2_14 : ICoreWebView2_13 {
    virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(IUnknown* handler) = 0;
};
struct ICoreWebView2_15 : ICoreWebView2_14 {
    virtual HRESULT STDMETHODCALLTYPE add_FaviconChanged(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFavicon(int format, IUnknown* handler) = 0;
};
struct ICoreWebView2_16 : ICoreWebView2_15 {
    virtual HRESULT STDMETHODCALLTYPE Print(IUnknown* settings, IUnknown* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShowPrintUI(int kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE PrintToPdfStream(IUnknown* settings, IUnknown* handler) = 0;
};
struct ICoreWebView2_17 : ICoreWebView2_16 {
    // The additional JSON reaches the page together with the buffer, so the script can tell what
    // the buffer holds.
    virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(IUnknown* buffer, int access, LPCWSTR additional_json) = 0;
};
struct ICoreWebView2_18 : ICoreWebView2_17 {
    virtual HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventToken token) = 0;
};
struct ICoreWebView2_19 : ICoreWebView2_18 {
    virtual HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(int* level) = 0;
    // A hint for times when the window is not in use: 0 is the normal level and 1 the low one, at
    // which the runtime gives up memory at the cost of speed.
    virtual HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(int level) = 0;
};
struct ICoreWebView2_20 : ICoreWebView2_19 {
    virtual HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* id) = 0;
};
struct ICoreWebView2_21 : ICoreWebView2_20 {
    virtual HRESULT STDMETHODCALLTYPE ExecuteScriptWithResult(LPCWSTR script, IUnknown* handler) = 0;
};
struct ICoreWebView2_22 : ICoreWebView2_21 {
    // Slot 123. Takes the same pattern and context as the older filter method, plus a set of bit
    // flags for the source; kRequestSourceAll sets all 32 bits and so includes the sources that
    // have no name here.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, WebResourceContext context, WebResourceRequestSourceKinds kinds) = 0;
    // All three arguments must match those of the add call, so a host that removes filters has to
    // remember the kinds as well.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, WebResourceContext context, WebResourceRequestSourceKinds kinds) = 0;
};

// Switches for one web view, in pairs of getter and setter. The 18 methods fill slots 3 to 20,
// Settings2 adds 21 and 22, and Settings3 adds 23 and 24.
struct ICoreWebView2Settings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* v) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* v) = 0;
    // The WebView2 transport depends on this being on: it carries calls from the page as well as
    // replies and events from the host.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* v) = 0;
    // When off, alert, confirm and prompt show nothing unless the host handles
    // ScriptDialogOpening.
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* v) = 0;
    // The status bar is the small strip that shows a link's address while the pointer is over it.
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* v) = 0;
    // Governs how the user can open the developer tools, by menu or by keyboard.
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* v) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* v) = 0;
    // Gates what AddHostObjectToScript() offers; when off, page script cannot reach such objects.
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* v) = 0;
    // Concerns zooming by the user, with Ctrl and the wheel or keys. The host can still set the
    // factor through put_ZoomFactor().
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* v) = 0;
    // When off, a failed navigation shows an empty page instead of the runtime's error page, and
    // telling the user is up to the host.
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) = 0;
};
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* v) = 0;
    // Replaces the whole user-agent string rather than adding to it; to extend it, read the
    // current one first.
    virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR v) = 0;
};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* v) = 0;
    // FALSE turns off browser keys such as those for find, print and reload; keys for moving the
    // cursor and for copy and paste keep working.
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) = 0;
};

// What the page asked for. A resource handler reads the address and method from it to choose its
// answer.
struct ICoreWebView2WebResourceRequest : IUnknown {
    // The full address, including any query, so a lookup of an embedded file has to cut off the
    // origin and the query first. The caller frees the string.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
    // Yields a null stream for requests without a body, such as an ordinary GET.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(IUnknown** headers) = 0;
};

// Made by CreateWebResourceResponse() with its status, headers and body already set; the setters
// serve later changes.
struct ICoreWebView2WebResourceResponse : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(IUnknown** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) = 0;
};

// Joins a request to its answer: read get_Request(), build a response through the environment, and
// hand it over with put_Response().
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    // Has to be called before the handler returns, unless a deferral was taken. The page then
    // receives this response and the request does not go to the network.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // Holds the request open after the handler returns, for answers that are prepared elsewhere.
    // The page waits until the deferral is completed.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The address of the document that sent the message. This is what to test with
    // is_app_document() before a command is run, since the message text itself can come from any
    // loaded page.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // Works for every message, but a string comes back in JSON form, with quotes and escapes
    // around it.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    // Fails when the page posted something other than a string. kWebMessageTransport posts only
    // strings, such as 7: followed by the call's text, or ack:3: followed by the token, so for its
    // messages this gives the text directly.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    // The address about to be loaded, not the current one; this is what NavigationPolicy::allows()
    // is asked about.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) = 0;
    // True when the event is raised again because a server redirected, so an allowed first address
    // does not settle where the navigation ends.
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    // TRUE refuses the navigation and keeps the current page. These arguments offer no deferral,
    // so the decision has to be made before the handler returns.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    // Stays the same across the redirects of one navigation and comes back in the completion
    // arguments.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
    // Gives the cause when get_IsSuccess() reports FALSE, for example a cancelled navigation or a
    // name that could not be resolved. An enum in the published interface, here an int.
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(int* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
    // Tells who is asking, which can be a frame from another origin, so a grant meant for the app
    // has to compare this address.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // May yield a number above kPermissionWindowManagement. The enum has a fixed int type, so it
    // can hold such a value, and the network kinds are recognised by being greater than 12.
    virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionKind* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(PermissionState* state) = 0;
    // Set before the handler returns, or before the deferral completes when the decision takes
    // longer.
    virtual HRESULT STDMETHODCALLTYPE put_State(PermissionState state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // The web view given here becomes the opened window, and the script that called window.open
    // gets a reference to it.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0;
    // TRUE without a call of put_NewWindow() means that no window opens and window.open returns
    // null. This is how a host carries out allows_new_windows() being false.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown** features) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // Can yield numbers that ProcessFailedKind does not name; treat those as something other than
    // a lost page.
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

struct ICoreWebView2ContextMenuRequestedEventArgs : IUnknown {
    // The live list behind the menu: items removed or inserted here change what the runtime shows.
    virtual HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** target) = 0;
    // Relative to the top left corner of the web view, so it has to be converted to screen
    // coordinates before a native menu is opened there.
    virtual HRESULT STDMETHODCALLTYPE get_Location(POINT* location) = 0;
    // For a menu drawn by the host: the id of the chosen item goes here and the runtime carries
    // out the command.
    virtual HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* id) = 0;
    // TRUE keeps the runtime's own menu from opening. Left FALSE, the menu opens with whatever the
    // item list then holds.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    // Lets the host show its menu after the handler has returned and report the choice once the
    // user has made it.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;
};

struct ICoreWebView2ContextMenuItemCollection : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) = 0;
    // Valid indexes run from 0 to the count less one. The returned item carries a reference that
    // the caller releases.
    virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) = 0;
    // Later items move down by one: after removing index 1 of five, the former index 2 is at 1 and
    // the count is 4. A loop that removes items should run from the last index to the first.
    virtual HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) = 0;
    // An index equal to the count appends.
    virtual HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem* item) = 0;
};

struct ICoreWebView2ContextMenuItem : IUnknown {
    // A fixed name that does not depend on the display language, which makes it the property to
    // filter by.
    virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) = 0;
    // The text shown to the user, in the language of the interface; comparing it would work in one
    // language only.
    virtual HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* label) = 0;
    // The number to pass to put_SelectedCommandId() when this item is chosen.
    virtual HRESULT STDMETHODCALLTYPE get_CommandId(INT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* text) = 0;
    // Commands without a picture have no icon, so the stream can be null.
    virtual HRESULT STDMETHODCALLTYPE get_Icon(IStream** icon) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Kind(ContextMenuItemKind* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL checked) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* checked) = 0;
    // Of use for items of the submenu kind; filtering a whole menu means descending into these
    // collections too.
    virtual HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** children) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_CustomItemSelected(IUnknown* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventToken token) = 0;
};

// Describes what was under the pointer. Several properties come in pairs, a flag and its value:
// ask the flag first, since the value is null when the flag is FALSE.
struct ICoreWebView2ContextMenuTarget : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Kind(int* kind) = 0;
    // TRUE for text fields and other editable content, where paste and similar commands make
    // sense.
    virtual HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* editable) = 0;
    // Decides which address applies: the page's address is always that of the top document, while
    // the frame's is that of the document clicked in.
    virtual HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* main_frame) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* has) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* has) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* text) = 0;
    // The source is the address of the picture, video or sound that was clicked; a picture inside
    // a link has both this and a link address.
    virtual HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* has) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* has) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* text) = 0;
};

// ---- interface identifiers ----

inline constexpr IID kIidEnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// An identifier stands for one exact method table. It must change together with the declaration it
// belongs to, because QueryInterface checks the identifier and not the layout.
inline constexpr IID kIidEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr IID kIidController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// Asks an existing controller for its fourth version. One successful query gives access to the
// methods of all versions before it; an older runtime answers E_NOINTERFACE, so the result has to
// be checked.
inline constexpr IID kIidController4 = {0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
inline constexpr IID kIidWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr IID kIidSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// Leads straight to the browser-key switch, with the user agent of Settings2 and all the basic
// settings included in the same pointer.
inline constexpr IID kIidSettings3 = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr IID kIidWebResourceRequest = {0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr IID kIidWebResourceResponse = {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr IID kIidWebResourceRequestedEventArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr IID kIidWebMessageReceivedEventArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr IID kIidNavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr IID kIidNavigationCompletedEventArgs = {
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
inline constexpr IID kIidNewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr IID kIidPermissionRequestedEventArgs = {
    0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};
// Handlers are implemented by the host, so here the direction turns: the host's QueryInterface has
// to recognise this identifier, and IUnknown's, when the runtime asks.
inline constexpr IID kIidPermissionRequestedEventHandler = {
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
// The first handler to be used: without a correct answer for this identifier, the environment may
// never reach the host.
inline constexpr IID kIidEnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID kIidControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID kIidAddScriptCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr IID kIidExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr IID kIidNavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID kIidNavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr IID kIidWebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID kIidNewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID kIidWebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
// Queried from the basic web view to get the context-menu event.
inline constexpr IID kIidWebView11 = {0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
// Includes everything from _2 to _21 in the same pointer. When the query fails, the filter of the
// basic interface is what remains.
inline constexpr IID kIidWebView22 = {0xdb75dfc7, 0xa857, 0x4632, {0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a}};
inline constexpr IID kIidProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr IID kIidProcessFailedEventArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr IID kIidContextMenuRequestedEventHandler = {
    0x04d3fe1d, 0xab87, 0x42fb, {0xa8, 0x98, 0xda, 0x24, 0x1d, 0x35, 0xb6, 0x3c}};
inline constexpr IID kIidContextMenuRequestedEventArgs = {
    0xa1d309ee, 0xc03f, 0x11eb, {0x85, 0x29, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
inline constexpr IID kIidContextMenuItemCollection = {
    0xf562a2f5, 0xc415, 0x45cf, {0xb9, 0x09, 0xd4, 0xb7, 0xc1, 0xe2, 0x76, 0xd3}};
inline constexpr IID kIidContextMenuItem = {0x7aed49e3, 0xa93f, 0x497a, {0x81, 0x1c, 0x74, 0x9c, 0x6b, 0x6b, 0x6c, 0x65}};
inline constexpr IID kIidContextMenuTarget = {
    0xb8611d99, 0xeed6, 0x4f3f, {0x90, 0x2c, 0xa1, 0x98, 0x50, 0x2a, 0xd4, 0x72}};

// The loader library's entry point and the runtime's embedded-browser entry
// point (the one the loader itself calls in the installed runtime).
using CreateEnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    LPCWSTR browser_folder, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using CreateEnvironmentInternalFn = HRESULT(STDAPICALLTYPE*)(
    bool use_loader_conventions, int runtime_kind, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// A narrow string because GetProcAddress takes export names that way. The address it returns has
// no type, so the cast must be to CreateEnvironmentWithOptionsFn.
inline constexpr char kLoaderEntry[] = "CreateCoreWebView2EnvironmentWithOptions";
// Goes with CreateEnvironmentInternalFn, whose parameters differ from those of the loader's
// function: it starts with a one-byte C++ bool, not a BOOL, and takes no browser folder. The
// compiler cannot notice if the two names or types are mixed up.
inline constexpr char kRuntimeEntry[] = "CreateWebViewEnvironmentWithOptionsInternal";
inline constexpr int kRuntimeInstalled = 0;

}  // namespace vantor::webview::win
