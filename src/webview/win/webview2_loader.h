#pragma once
// Finds a WebView2 runtime the way the loader library does, without needing
// that library: WebView2Loader.dll beside the program when it loads, else
// the installed runtime of each release channel (most stable first) from its
// per-machine, then per-user registration, whose embedded-browser entry
// point creates the environment. The documented overrides (environment
// variables, then the policy keys) are honoured.
#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "webview/win/webview2_api.h"

namespace vantor::webview::win {

// Where the updater registers the runtime's files: the client of each
// release channel, the stable runtime first.
inline constexpr wchar_t kRuntimeClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* kChannelClientStateKeys[] = {
    kRuntimeClientStateKey,
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};
inline constexpr wchar_t kRuntimeFolderValue[] = L"EBWebView";
// Policies for the loader: one key per setting, one value per program
// (named for its executable file, or "*" for every program).
inline constexpr wchar_t kRuntimePolicyKey[] = L"Software\\Policies\\Microsoft\\Edge\\WebView2";

using RuntimeVersion = std::array<unsigned long long, 4>;
// Every interface the window cannot do without came with this runtime; the
// later ones it uses (drops, context menus, filters by source) have a way
// round their absence.
inline constexpr RuntimeVersion kOldestRuntime = {86, 0, 616, 0};
std::string version_text(const RuntimeVersion& v);

struct RuntimeEntry {
    enum class Kind { loader_beside_program, installed_runtime, fixed_runtime } kind{};
    std::filesystem::path library;  // the DLL that was loaded
    HMODULE module = nullptr;       // kept loaded for the life of the process
    CreateEnvironmentWithOptionsFn loader_entry = nullptr;
    CreateEnvironmentInternalFn runtime_entry = nullptr;

    HRESULT create(const std::wstring& user_data_folder,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
                   ICoreWebView2EnvironmentOptions* options = nullptr) const;
};

struct RuntimeOverrides {
    std::filesystem::path browser_folder;  // a fixed-version runtime; empty: the installed one
    std::wstring user_data_folder;         // empty: the program's own
    bool reverse_channels = false;         // least stable channel first
    std::string browser_folder_source;     // where browser_folder came from, for messages
};

// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, WEBVIEW2_USER_DATA_FOLDER and
// WEBVIEW2_RELEASE_CHANNEL_PREFERENCE, each else its policy
// (BrowserExecutableFolder, UserDataFolder, ReleaseChannelPreference; per
// machine, then per user; the value named `exe_name`, then "*"). A relative
// browser folder is taken from `program_dir`.
RuntimeOverrides read_runtime_overrides(const std::filesystem::path& program_dir, const std::wstring& exe_name);

struct RuntimeCandidate {
    RuntimeEntry::Kind kind{};
    std::filesystem::path library;
    std::optional<RuntimeVersion> version;
};

struct RuntimeCandidates {
    std::vector<RuntimeCandidate> list;  // in the order to try
    // The newest runtime passed over as older than kOldestRuntime.
    std::optional<RuntimeVersion> too_old;
    // Why there is nothing to try, when the list is empty.
    std::string none_reason;
};

// `program_dir` is where WebView2Loader.dll is looked for.
RuntimeCandidates list_webview2_runtimes(const std::filesystem::path& program_dir, const RuntimeOverrides& overrides);

// Loads the candidate's DLL and finds its entry point.
Result<RuntimeEntry> load_webview2_runtime(const RuntimeCandidate& candidate);

// The first candidate that loads. Fails with a text that says what was looked for.
Result<RuntimeEntry> find_webview2_runtime(const std::filesystem::path& program_dir,
                                           const RuntimeOverrides& overrides = {});

// "a.b.c.d" folder names compared numerically; false for anything else.
bool parse_runtime_version(const std::wstring& name, unsigned long long (&parts)[4]);

}  // namespace vantor::webview::win
