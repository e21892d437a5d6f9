// Each WebView2 method the host calls (or the stand-in answers) sits at the
// vtable slot the published interface definitions give it (the SDK's
// WebView2.h, generated from webview2.idl: slots 0-2 are IUnknown's). A method
// declared out of order, or one missing before it, moves every later slot and
// shows up here as a wrong number, not as a call into the wrong method.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "webview/win/webview2_api.h"

namespace {

using namespace vantor::webview::win;

// The Itanium C++ ABI, which mingw-w64's g++ follows, stores a pointer to a
// virtual member function as 1 + the byte offset of its vtable entry.
template <class Pmf>
long slot_of(Pmf pmf) {
    // Reading the bytes of the member pointer gives the vtable position without creating an object
    // or calling the method, so interfaces made up of pure virtual methods can be measured too.
    // Raw mirrors the two-word layout that the ABI gives such a pointer.
    struct Raw {
        // For a virtual method this word holds the tagged table offset. For a non-virtual one it
        // holds the function's address.
        std::uintptr_t ptr;
        // The adjustment to apply to the this pointer before a call. It does not affect the slot
        // number, so it is not read below, but it must be declared for Raw to be as large as the
        // real pointer.
        std::ptrdiff_t adj;
    } raw{};
    // Stops the build on an ABI whose member pointers have another size, such as MSVC's, where a
    // pointer to a single-inheritance class's method is one word. There the decoding below would
    // read the wrong thing. It also guarantees that the copy fills Raw exactly.
    static_assert(sizeof(Pmf) == sizeof(Raw));
    // The language has no cast from a member pointer to an integer, and reading it through a
    // pointer to Raw would break the aliasing rules. Copying the bytes is the defined way to look
    // inside.
    std::memcpy(&raw, &pmf, sizeof raw);
    // The low bit is the tag: table offsets are multiples of the pointer size, so adding 1 always
    // makes the word odd, while an aligned function address is even. The -1 cannot match an
    // expected slot, since the smallest in the table is 3, so an interface method that loses its
    // virtual keyword fails the test instead of passing by chance.
    if ((raw.ptr & 1) == 0) return -1;  // not virtual
    // Removes the tag, then turns bytes into entries. With 8-byte pointers, slot 3 lies at byte 24
    // and is stored as 25, and (25 - 1) / 8 gives 3. With 4-byte pointers the same slot is stored
    // as 13, and 12 / 4 gives 3 again, so one table of numbers serves both widths. The cast makes
    // the result signed, like the -1 above.
    return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}

// One row of the slot check. It is an aggregate filled by position through the SLOT macro, and
// both numbers are long, so reordering the fields here without changing the macro would still
// compile and would swap the two in failure messages.
struct Slot {
    // Printed when the row fails; it plays no part in the comparison.
    const char* name;
    // What slot_of measured from the declarations in the header, or -1 for a method that is not
    // virtual.
    long actual;
    // The expected slot, typed in by hand. It counts from 0 at the start of the whole vtable,
    // including the inherited entries, so an interface's own first method is never 0.
    long published;
};

// Builds the label and the member pointer from the same two tokens, so a row's name cannot drift
// from the method it measures. SLOT(ICoreWebView2, Navigate, 5) becomes
// Slot{"ICoreWebView2::Navigate", slot_of(&ICoreWebView2::Navigate), 5}. A misspelt or undeclared
// method stops the build, and so does an overloaded one, because slot_of could not deduce which
// overload is meant.
#define SLOT(Iface, Method, n) Slot{#Iface "::" #Method, slot_of(&Iface::Method), n}

// Needs no browser, window or COM setup, since taking a method's address calls nothing.
TEST(WebView2Declarations, MethodsSitAtTheirPublishedSlots) {
    // The table samples each interface; it does not list every method. A row fixes its own
    // method's position and, with it, the number of entries before it: MoveFocus at 12 after
    // put_Bounds at 6 means exactly five entries lie between them. It says nothing about the order
    // of those five, so a method that comes into use needs its own row. Rows for one interface are
    // kept in ascending slot order.
    const Slot table[] = {
        SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3),
        SLOT(ICoreWebView2EnvironmentOptions, get_Language, 5),
        SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7),
        SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10),
        SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
        SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
        SLOT(ICoreWebView2Environment, get_BrowserVersionString, 5),
        SLOT(ICoreWebView2Controller, put_IsVisible, 4),
        SLOT(ICoreWebView2Controller, put_Bounds, 6),
        SLOT(ICoreWebView2Controller, MoveFocus, 12),
        SLOT(ICoreWebView2Controller, get_ParentWindow, 21),
        SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
        SLOT(ICoreWebView2Controller, Close, 24),
        SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
        SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),
        SLOT(ICoreWebView2Controller3, put_BoundsMode, 35),
        SLOT(ICoreWebView2Controller4, get_AllowExternalDrop, 36),
        SLOT(ICoreWebView2Controller4, put_AllowExternalDrop, 37),
        SLOT(ICoreWebView2, get_Settings, 3),
        SLOT(ICoreWebView2, get_Source, 4),
        SLOT(ICoreWebView2, Navigate, 5),
        SLOT(ICoreWebView2, add_NavigationStarting, 7),
        SLOT(ICoreWebView2, add_NavigationCompleted, 15),
        SLOT(ICoreWebView2, add_FrameNavigationStarting, 17),
        SLOT(ICoreWebView2, add_PermissionRequested, 23),
        SLOT(ICoreWebView2, add_ProcessFailed, 25),
        SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
        SLOT(ICoreWebView2, ExecuteScript, 29),
        SLOT(ICoreWebView2, Reload, 31),
        SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
        SLOT(ICoreWebView2, PostWebMessageAsString, 33),
        SLOT(ICoreWebView2, add_WebMessageReceived, 34),
        SLOT(ICoreWebView2, add_NewWindowRequested, 44),
        SLOT(ICoreWebView2, get_DocumentTitle, 48),
        SLOT(ICoreWebView2, OpenDevToolsWindow, 51),
        SLOT(ICoreWebView2, get_ContainsFullScreenElement, 54),
        SLOT(ICoreWebView2, add_WebResourceRequested, 55),
        SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
        SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter, 58),
        SLOT(ICoreWebView2, add_WindowCloseRequested, 59),
        SLOT(ICoreWebView2, remove_WindowCloseRequested, 60),
        // Each later interface starts where the one it extends ends.
        SLOT(ICoreWebView2_2, add_WebResourceResponseReceived, 61),
        SLOT(ICoreWebView2_2, get_Environment, 67),
        SLOT(ICoreWebView2_3, TrySuspend, 68),
        SLOT(ICoreWebView2_3, ClearVirtualHostNameToFolderMapping, 72),
        SLOT(ICoreWebView2_4, add_FrameCreated, 73),
        SLOT(ICoreWebView2_4, remove_DownloadStarting, 76),
        SLOT(ICoreWebView2_5, add_ClientCertificateRequested, 77),
        SLOT(ICoreWebView2_5, remove_ClientCertificateRequested, 78),
        SLOT(ICoreWebView2_6, OpenTaskManagerWindow, 79),
        SLOT(ICoreWebView2_7, PrintToPdf, 80),
        SLOT(ICoreWebView2_8, add_IsMutedChanged, 81),
        SLOT(ICoreWebView2_8, get_IsDocumentPlayingAudio, 87),
        SLOT(ICoreWebView2_9, add_IsDefaultDownloadDialogOpenChanged, 88),
        SLOT(ICoreWebView2_9, put_DefaultDownloadDialogMargin, 96),
        SLOT(ICoreWebView2_10, add_BasicAuthenticationRequested, 97),
        SLOT(ICoreWebView2_10, remove_BasicAuthenticationRequested, 98),
        SLOT(ICoreWebView2_11, CallDevToolsProtocolMethodForSession, 99),
        SLOT(ICoreWebView2_11, add_ContextMenuRequested, 100),
        SLOT(ICoreWebView2_11, remove_ContextMenuRequested, 101),
        SLOT(ICoreWebView2_12, add_StatusBarTextChanged, 102),
        SLOT(ICoreWebView2_12, get_StatusBarText, 104),
        SLOT(ICoreWebView2_13, get_Profile, 105),
        SLOT(ICoreWebView2_14, add_ServerCertificateErrorDetected, 106),
        SLOT(ICoreWebView2_14, ClearServerCertificateErrorActions, 108),
        SLOT(ICoreWebView2_15, add_FaviconChanged, 109),
        SLOT(ICoreWebView2_15, GetFavicon, 112),
        SLOT(ICoreWebView2_16, Print, 113),
        SLOT(ICoreWebView2_16, PrintToPdfStream, 115),
        SLOT(ICoreWebView2_17, PostSharedBufferToScript, 116),
        SLOT(ICoreWebView2_18, add_LaunchingExternalUriScheme, 117),
        SLOT(ICoreWebView2_18, remove_LaunchingExternalUriScheme, 118),
        SLOT(ICoreWebView2_19, get_MemoryUsageTargetLevel, 119),
        SLOT(ICoreWebView2_19, put_MemoryUsageTargetLevel, 120),
        SLOT(ICoreWebView2_20, get_FrameId, 121),
        SLOT(ICoreWebView2_21, ExecuteScriptWithResult, 122),
        SLOT(ICoreWebView2_22, AddWebResourceRequestedFilterWithRequestSourceKinds, 123),
        SLOT(ICoreWebView2_22, RemoveWebResourceRequestedFilterWithRequestSourceKinds, 124),
        SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
        SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
        SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
        SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
        SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16),
        SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),
        SLOT(ICoreWebView2Settings2, put_UserAgent, 22),
        SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 7),
        SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3),
        SLOT(ICoreWebView2WebResourceRequest, get_Headers, 9),
        SLOT(ICoreWebView2WebResourceResponse, get_Content, 3),
        SLOT(ICoreWebView2WebResourceResponse, get_Headers, 5),
        SLOT(ICoreWebView2WebResourceResponse, get_StatusCode, 6),
        SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 9),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
        SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9),
        SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3),
        SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5),
        SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
        SLOT(ICoreWebView2ContextMenuRequestedEventArgs, get_MenuItems, 3),
        SLOT(ICoreWebView2ContextMenuRequestedEventArgs, get_ContextMenuTarget, 4),
        SLOT(ICoreWebView2ContextMenuRequestedEventArgs, put_Handled, 8),
        SLOT(ICoreWebView2ContextMenuRequestedEventArgs, GetDeferral, 10),
        SLOT(ICoreWebView2ContextMenuItemCollection, get_Count, 3),
        SLOT(ICoreWebView2ContextMenuItemCollection, GetValueAtIndex, 4),
        SLOT(ICoreWebView2ContextMenuItemCollection, RemoveValueAtIndex, 5),
        SLOT(ICoreWebView2ContextMenuItemCollection, InsertValueAtIndex, 6),
        SLOT(ICoreWebView2ContextMenuItem, get_Name, 3),
        SLOT(ICoreWebView2ContextMenuItem, get_Kind, 8),
        SLOT(ICoreWebView2ContextMenuItem, get_Children, 13),
        SLOT(ICoreWebView2ContextMenuItem, remove_CustomItemSelected, 15),
        SLOT(ICoreWebView2ContextMenuTarget, get_Kind, 3),
        SLOT(ICoreWebView2ContextMenuTarget, get_IsEditable, 4),
        SLOT(ICoreWebView2ContextMenuTarget, get_HasSelection, 14),
        SLOT(ICoreWebView2ContextMenuTarget, get_SelectionText, 15),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 4),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
        SLOT(ICoreWebView2PermissionRequestedEventArgs, get_Uri, 3),
        SLOT(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind, 4),
        SLOT(ICoreWebView2PermissionRequestedEventArgs, put_State, 7),
        SLOT(ICoreWebView2PermissionRequestedEventArgs, GetDeferral, 8),
        SLOT(ICoreWebView2PermissionRequestedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
        SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
        SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3),
        SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2ContextMenuRequestedEventHandler, Invoke, 3),
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows how far a shift reaches. If
    // one method were missing from ICoreWebView2, the rows after the gap would each read one too
    // low, on through the interfaces that extend it: get_FrameId would give 120, not 121. The
    // first failing row is therefore the closest to the cause. The name is streamed because each
    // failure reports this same source line.
    for (const auto& s : table) EXPECT_EQ(s.actual, s.published) << s.name;
}

// Turns an identifier into registry-style text, so the expected values can be written as plain
// strings and a mismatch prints in readable form. Returning std::string also matters to the
// caller, whose comparison then looks at characters and not at pointer values.
std::string text_of(const IID& g) {
    // The text takes 38 characters: 32 hex digits, 4 hyphens and 2 braces. With the terminator
    // that is 39, so 64 leaves room to spare.
    wchar_t buf[64] = L"";
    // The last argument counts characters, not bytes, so sizeof buf would overstate the room. The
    // hex digits come out in upper case.
    StringFromGUID2(g, buf, 64);
    std::string out;
    // Narrowing each character loses nothing, because the text holds only ASCII digits, letters,
    // hyphens and braces. The loop relies on the terminator that StringFromGUID2 writes.
    for (wchar_t* p = buf; *p; ++p) out += static_cast<char>(*p);
    return out;
}

// Complements the slot check: a correct vtable layout is of no use if QueryInterface is asked for,
// or answers to, the wrong identifier. The compiler cannot notice a mistyped digit in one of these
// constants, so each is compared as text.
TEST(WebView2Declarations, InterfaceIdentifiersAreThePublishedOnes) {
    // One row of the identifier check, filled by position.
    struct Id {
        // A hand-written label for failure messages. Unlike the SLOT names, it is not tied to the
        // constant beside it, so the two have to be kept in step by hand.
        const char* name;
        // A reference, so the row reads the header's own constant and not a copy; the constant
        // must outlive the row.
        const IID& iid;
        // Must be written as text_of produces it, with braces and upper-case digits, because the
        // comparison is case-sensitive.
        const char* published;
    };
    // A new identifier constant in the header is not picked up by itself; it is checked only once
    // it has a row here.
    const Id table[] = {
        {"ICoreWebView2EnvironmentOptions", kIidEnvironmentOptions, "{2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}"},
        {"ICoreWebView2Environment", kIidEnvironment, "{B96D755E-0319-4E92-A296-23436F46A1FC}"},
        {"ICoreWebView2Controller", kIidController, "{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
        {"ICoreWebView2Controller4", kIidController4, "{97D418D5-A426-4E49-A151-E1A10F327D9E}"},
        {"ICoreWebView2", kIidWebView, "{76ECEACB-0462-4D94-AC83-423A6793775E}"},
        {"ICoreWebView2Settings", kIidSettings, "{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
        {"ICoreWebView2Settings3", kIidSettings3, "{FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}"},
        {"ICoreWebView2WebResourceRequest", kIidWebResourceRequest, "{97055CD4-512C-4264-8B5F-E3F446CEA6A5}"},
        {"ICoreWebView2WebResourceResponse", kIidWebResourceResponse, "{AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}"},
        {"ICoreWebView2WebResourceRequestedEventArgs", kIidWebResourceRequestedEventArgs,
         "{453E667F-12C7-49D4-BE6D-DDBE7956F57A}"},
        {"ICoreWebView2WebMessageReceivedEventArgs", kIidWebMessageReceivedEventArgs,
         "{0F99A40C-E962-4207-9E92-E3D542EFF849}"},
        {"ICoreWebView2NavigationStartingEventArgs", kIidNavigationStartingEventArgs,
         "{5B495469-E119-438A-9B18-7604F25F2E49}"},
        {"ICoreWebView2NavigationCompletedEventArgs", kIidNavigationCompletedEventArgs,
         "{30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}"},
        {"ICoreWebView2NewWindowRequestedEventArgs", kIidNewWindowRequestedEventArgs,
         "{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}"},
        {"ICoreWebView2PermissionRequestedEventArgs", kIidPermissionRequestedEventArgs,
         "{973AE2EF-FF18-4894-8FB2-3C758F046810}"},
        {"ICoreWebView2PermissionRequestedEventHandler", kIidPermissionRequestedEventHandler,
         "{15E1C6A3-C72A-4DF3-91D7-D097FBEC6BFD}"},
        {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", kIidEnvironmentCompletedHandler,
         "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
        {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", kIidControllerCompletedHandler,
         "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
        {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", kIidAddScriptCompletedHandler,
         "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
        {"ICoreWebView2ExecuteScriptCompletedHandler", kIidExecuteScriptCompletedHandler,
         "{49511172-CC67-4BCA-9923-137112F4C4CC}"},
        {"ICoreWebView2NavigationStartingEventHandler", kIidNavigationStartingEventHandler,
         "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}"},
        {"ICoreWebView2NavigationCompletedEventHandler", kIidNavigationCompletedEventHandler,
         "{D33A35BF-1C49-4F98-93AB-006E0533FE1C}"},
        {"ICoreWebView2WebMessageReceivedEventHandler", kIidWebMessageReceivedEventHandler,
         "{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
        {"ICoreWebView2NewWindowRequestedEventHandler", kIidNewWindowRequestedEventHandler,
         "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}"},
        {"ICoreWebView2WebResourceRequestedEventHandler", kIidWebResourceRequestedEventHandler,
         "{AB00B74C-15F1-4646-80E8-E76341D25D71}"},
        {"ICoreWebView2_11", kIidWebView11, "{0BE78E56-C193-4051-B943-23B460C08BDB}"},
        {"ICoreWebView2_22", kIidWebView22, "{DB75DFC7-A857-4632-A398-6969DDE26C0A}"},
        {"ICoreWebView2ProcessFailedEventHandler", kIidProcessFailedEventHandler,
         "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"},
        {"ICoreWebView2ProcessFailedEventArgs", kIidProcessFailedEventArgs, "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}"},
        {"ICoreWebView2ContextMenuRequestedEventHandler", kIidContextMenuRequestedEventHandler,
         "{04D3FE1D-AB87-42FB-A898-DA241D35B63C}"},
        {"ICoreWebView2ContextMenuRequestedEventArgs", kIidContextMenuRequestedEventArgs,
         "{A1D309EE-C03F-11EB-8529-0242AC130003}"},
        {"ICoreWebView2ContextMenuItemCollection", kIidContextMenuItemCollection,
         "{F562A2F5-C415-45CF-B909-D4B7C1E276D3}"},
        {"ICoreWebView2ContextMenuItem", kIidContextMenuItem, "{7AED49E3-A93F-497A-811C-749C6B6B6C65}"},
        {"ICoreWebView2ContextMenuTarget", kIidContextMenuTarget, "{B8611D99-EED6-4F3F-902C-A198502AD472}"},
    };
    // The left side is a std::string, so this compares contents even though the right side is a
    // const char*. As above, a mismatch does not end the loop, and the streamed name tells which
    // row failed.
    for (const auto& id : table) EXPECT_EQ(text_of(id.iid), id.published) << id.name;
}

}  // namespace
