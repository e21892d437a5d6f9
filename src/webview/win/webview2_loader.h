#pragma once
// Finds a WebView2 runtime the way the loader library does, without needing
// that library: WebView2Loader.dll beside the program when it is there, else
// the installed Evergreen runtime from its per-machine or per-user
// registration (newest version folder), whose embedded-browser entry point
// creates the environment.
#include <windows.h>

#include <filesystem>
#include <string>

#include "core/result.h"
#include "webview/win/webview2_api.h"

namespace vantor::webview::win {

// Where the runtime's files are registered by its updater.
inline constexpr wchar_t kRuntimeClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t kRuntimeFolderValue[] = L"EBWebView";

struct RuntimeEntry {
    enum class Kind { loader_beside_program, installed_runtime } kind{};
    std::filesystem::path library;  // the DLL that was loaded
    HMODULE module = nullptr;       // kept loaded for the life of the process
    CreateEnvironmentWithOptionsFn loader_entry = nullptr;
    CreateEnvironmentInternalFn runtime_entry = nullptr;

    HRESULT create(const std::wstring& user_data_folder,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
                   ICoreWebView2EnvironmentOptions* options = nullptr) const;
};

// `program_dir` is where WebView2Loader.dll is looked for. Fails with a text
// that says what was looked for.
Result<RuntimeEntry> find_webview2_runtime(const std::filesystem::path& program_dir);

// "a.b.c.d" folder names compared numerically; false for anything else.
bool parse_runtime_version(const std::wstring& name, unsigned long long (&parts)[4]);

}  // namespace vantor::webview::win
