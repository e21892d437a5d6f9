#pragma once
// Downloads of the page (the favourites export) go where the user says: the
// system's save dialog, opened on the Downloads folder with the page's name.
#include <webkit2/webkit2.h>

#include <functional>

#include "webview/backend.h"

namespace vantor::webview {

// `done` hears how each download of `context` ended, with the view it came
// from. With `automation` (test builds only) VANTOR_SAVE_AS, when set, is the
// destination and no dialog opens.
void handle_downloads(WebKitWebContext* context, bool automation,
                      std::function<void(WebKitWebView*, const DownloadOutcome&)> done);

}  // namespace vantor::webview
