// Loaded by WebKitGTK into the web process (web-extensions/ beside the
// program): collects the page's garbage when the shell asks, once the window
// has been quiet (see webview/idle_collection.h). The shell is the only
// sender of such messages; the page cannot send one.
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "webview/gtk/page_memory_message.h"

namespace {

using CollectFn = void (*)(JSContextRef);

// JavaScriptCore's synchronous full collection; its public JSGarbageCollect
// only hastens the next one, which on a quiet page never comes. Looked up at
// run time: an engine without it gets the public call.
CollectFn full_collection() {
    static CollectFn fn = [] {
        void* sym = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging");
        return sym ? reinterpret_cast<CollectFn>(sym) : &JSGarbageCollect;
    }();
    return fn;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), vantor::webview::kCollectGarbageMessage) != 0) return FALSE;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // Deprecated names of the same calls in this API version; one heap serves every frame of the page.
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    JSGlobalContextRef ctx = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (ctx) full_collection()(ctx);
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
