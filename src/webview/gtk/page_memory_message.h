#pragma once
// What the shell and its web-process extension (web_extension/) agree on.

namespace vantor::webview {

// Asks the extension for a full collection of the page's garbage.
inline constexpr const char* kCollectGarbageMessage = "vantor.collect-garbage";

// Where the program finds the extension: this folder beside its own file.
inline constexpr const char* kWebExtensionsFolder = "web-extensions";
inline constexpr const char* kPageMemoryExtension = "libvantor-page-memory.so";

}  // namespace vantor::webview
