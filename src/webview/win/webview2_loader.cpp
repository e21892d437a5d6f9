#include "webview/win/webview2_loader.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/env.h"
#include "platform/windows/win_text.h"

namespace vantor::webview::win {

namespace fs = std::filesystem;
using platform::win::narrow_lossy;

namespace {

constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";
// The runtime kinds the embedded-browser entry point is told.
constexpr int kRuntimeFixedVersion = 1;

std::string shown(const fs::path& p) { return narrow_lossy(p.wstring()); }

// A string value, or nothing when it is absent, empty or of another type.
std::optional<std::wstring> string_value(HKEY key, const wchar_t* name) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || bytes < sizeof(wchar_t))
        return std::nullopt;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(wcsnlen(value.c_str(), value.size()));
    if (value.empty()) return std::nullopt;
    if (type == REG_EXPAND_SZ) {
        DWORD n = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
        std::wstring expanded(n, L'\0');
        if (n > 0 && ExpandEnvironmentStringsW(value.c_str(), expanded.data(), n) == n) {
            expanded.resize(n - 1);
            value = expanded;
        }
    }
    return value;
}

// The registered runtime folder of one registration, when there is one.
std::optional<fs::path> registered_folder(HKEY root, const wchar_t* client_key) {
    HKEY key = nullptr;
    // The updater is a 32-bit program: its per-machine keys live in the 32-bit view.
    if (RegOpenKeyExW(root, client_key, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;
    auto value = string_value(key, kRuntimeFolderValue);
    RegCloseKey(key);
    if (!value) return std::nullopt;
    return fs::path(*value);
}

// The policy `setting` for this program, per machine first: its own value,
// else the one for every program.
std::optional<std::wstring> policy(const wchar_t* setting, const std::wstring& exe_name, DWORD* dword = nullptr) {
    const std::wstring path = std::wstring(kRuntimePolicyKey) + L"\\" + setting;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
        std::optional<std::wstring> found;
        for (const std::wstring& name : {exe_name, std::wstring(L"*")}) {
            if (dword) {
                DWORD type = 0, v = 0, bytes = sizeof v;
                if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &bytes) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD) {
                    *dword = v;
                    found = std::to_wstring(v);
                    break;
                }
            }
            if ((found = string_value(key, name.c_str()))) break;
        }
        RegCloseKey(key);
        if (found) return found;
    }
    return std::nullopt;
}

std::optional<std::wstring> env_override(const char* name) {
    auto v = platform::env_var(name);
    if (!v || v->empty()) return std::nullopt;
    return platform::win::widen(*v);
}

fs::path runtime_dll(const fs::path& version_folder) {
    return version_folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

std::optional<RuntimeVersion> folder_version(const fs::path& folder) {
    unsigned long long parts[4] = {};
    if (!parse_runtime_version(folder.filename().wstring(), parts)) return std::nullopt;
    return RuntimeVersion{parts[0], parts[1], parts[2], parts[3]};
}

bool has_dll(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(runtime_dll(folder), ec);
}

// The runtimes one registration offers: its registered folder, or, when that
// lacks its DLL (an update that moved on), the version folders beside it,
// newest first.
std::vector<std::pair<fs::path, RuntimeVersion>> registration_runtimes(const fs::path& registered) {
    std::vector<std::pair<fs::path, RuntimeVersion>> out;
    if (auto v = folder_version(registered); v && has_dll(registered)) {
        out.emplace_back(registered, *v);
        return out;
    }
    std::error_code ec;
    for (fs::directory_iterator it(registered.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) continue;
        auto v = folder_version(it->path());
        if (v && has_dll(it->path())) out.emplace_back(it->path(), *v);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

}  // namespace

std::string version_text(const RuntimeVersion& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

bool parse_runtime_version(const std::wstring& name, unsigned long long (&parts)[4]) {
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= name.size() || name[at] < L'0' || name[at] > L'9') return false;
        unsigned long long v = 0;
        while (at < name.size() && name[at] >= L'0' && name[at] <= L'9') {
            // Tested before the multiplication, so v cannot exceed 1000000009 and a long run of
            // digits cannot wrap round.
            if (v > 100000000ull) return false;
            v = v * 10 + static_cast<unsigned>(name[at] - L'0');
            ++at;
        }
        parts[i] = v;
        if (i < 3) {
            if (at >= name.size() || name[at] != L'.') return false;
            ++at;
        }
    }
    return at == name.size();
}

HRESULT RuntimeEntry::create(const std::wstring& user_data_folder,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
                             ICoreWebView2EnvironmentOptions* options) const {
    const wchar_t* folder = user_data_folder.empty() ? nullptr : user_data_folder.c_str();
    if (loader_entry) return loader_entry(nullptr, folder, options, handler);
    if (runtime_entry)
        return runtime_entry(true, kind == Kind::fixed_runtime ? kRuntimeFixedVersion : kRuntimeInstalled, folder,
                             options, handler);
    return E_UNEXPECTED;
}

RuntimeOverrides read_runtime_overrides(const fs::path& program_dir, const std::wstring& exe_name) {
    RuntimeOverrides out;
    std::optional<std::wstring> folder = env_override("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    out.browser_folder_source = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
    if (!folder) {
        folder = policy(L"BrowserExecutableFolder", exe_name);
        out.browser_folder_source = "BrowserExecutableFolder 策略";
    }
    if (folder) {
        fs::path p(*folder);
        out.browser_folder = p.is_relative() ? program_dir / p : p;
    } else {
        out.browser_folder_source.clear();
    }
    if (auto data = env_override("WEBVIEW2_USER_DATA_FOLDER")) out.user_data_folder = *data;
    else if (auto pdata = policy(L"UserDataFolder", exe_name)) out.user_data_folder = *pdata;
    std::optional<std::wstring> channel = env_override("WEBVIEW2_RELEASE_CHANNEL_PREFERENCE");
    DWORD number = 0;  // the policy may be a number or its text
    if (!channel) channel = policy(L"ReleaseChannelPreference", exe_name, &number);
    out.reverse_channels = channel && *channel == L"1";
    return out;
}

RuntimeCandidates list_webview2_runtimes(const fs::path& program_dir, const RuntimeOverrides& overrides) {
    RuntimeCandidates out;
    std::error_code ec;
    fs::path beside = program_dir / kLoaderDll;
    // The vendor's loader reads the overrides itself.
    if (fs::is_regular_file(beside, ec)) out.list.push_back({RuntimeEntry::Kind::loader_beside_program, beside, {}});

    auto consider = [&out](RuntimeEntry::Kind kind, const fs::path& folder, std::optional<RuntimeVersion> version) {
        fs::path dll = runtime_dll(folder);
        for (const auto& c : out.list)
            if (c.library == dll) return;
        if (version && *version < kOldestRuntime) {
            if (!out.too_old || *out.too_old < *version) out.too_old = version;
            return;
        }
        out.list.push_back({kind, dll, version});
    };

    if (!overrides.browser_folder.empty()) {
        // A fixed-version runtime named by an override is the only one to use.
        if (has_dll(overrides.browser_folder)) {
            consider(RuntimeEntry::Kind::fixed_runtime, overrides.browser_folder, folder_version(overrides.browser_folder));
        } else if (out.list.empty()) {
            out.none_reason = "找不到 WebView2 运行时：" + overrides.browser_folder_source + " 指定的 " +
                              shown(overrides.browser_folder) + " 中没有 EBWebView\\x64\\EmbeddedBrowserWebView.dll";
        }
        return out;
    }

    std::vector<const wchar_t*> channels(std::begin(kChannelClientStateKeys), std::end(kChannelClientStateKeys));
    if (overrides.reverse_channels) std::reverse(channels.begin(), channels.end());
    for (const wchar_t* client : channels)
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            if (auto folder = registered_folder(root, client))
                for (const auto& [f, v] : registration_runtimes(*folder))
                    consider(RuntimeEntry::Kind::installed_runtime, f, v);
    if (out.list.empty() && !out.too_old)
        out.none_reason = "找不到 WebView2 运行时：程序旁没有 WebView2Loader.dll，也没有已安装的 Evergreen 运行时";
    return out;
}

Result<RuntimeEntry> load_webview2_runtime(const RuntimeCandidate& c) {
    HMODULE m = LoadLibraryExW(c.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m) return fail("无法加载 " + shown(c.library) + "：" + platform::win::last_error_text());
    RuntimeEntry r;
    r.kind = c.kind;
    r.library = c.library;
    r.module = m;
    if (c.kind == RuntimeEntry::Kind::loader_beside_program) {
        r.loader_entry = reinterpret_cast<CreateEnvironmentWithOptionsFn>(
            reinterpret_cast<void*>(GetProcAddress(m, kLoaderEntry)));
        if (!r.loader_entry) {
            FreeLibrary(m);
            return fail(shown(c.library) + " 中没有 " + kLoaderEntry);
        }
    } else {
        r.runtime_entry =
            reinterpret_cast<CreateEnvironmentInternalFn>(reinterpret_cast<void*>(GetProcAddress(m, kRuntimeEntry)));
        if (!r.runtime_entry) {
            FreeLibrary(m);
            return fail(shown(c.library) + " 中没有 " + kRuntimeEntry);
        }
    }
    return r;
}

Result<RuntimeEntry> find_webview2_runtime(const fs::path& program_dir, const RuntimeOverrides& overrides) {
    RuntimeCandidates found = list_webview2_runtimes(program_dir, overrides);
    std::string last_problem;
    for (const auto& c : found.list) {
        auto entry = load_webview2_runtime(c);
        if (entry) return entry;
        last_problem = entry.error();
    }
    if (!last_problem.empty()) return fail("WebView2 运行时不可用：" + last_problem);
    if (found.too_old)
        return fail("WebView2 运行时版本过旧：找到 " + version_text(*found.too_old) + "，至少需要 " +
                    version_text(kOldestRuntime));
    return fail(found.none_reason);
}

}  // namespace vantor::webview::win
