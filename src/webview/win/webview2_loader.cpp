#include "webview/win/webview2_loader.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/windows/win_text.h"

namespace vantor::webview::win {

namespace fs = std::filesystem;
using platform::win::narrow_lossy;

namespace {

constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";

std::string shown(const fs::path& p) { return narrow_lossy(p.wstring()); }

// The registered runtime folder of one registration, when there is one.
std::optional<fs::path> registered_folder(HKEY root) {
    HKEY key = nullptr;
    // The updater is a 32-bit program: its per-machine keys live in the 32-bit view.
    if (RegOpenKeyExW(root, kRuntimeClientStateKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<fs::path> out;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, kRuntimeFolderValue, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && bytes >= sizeof(wchar_t)) {
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, kRuntimeFolderValue, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) ==
            ERROR_SUCCESS) {
            value.resize(wcsnlen(value.c_str(), value.size()));
            if (!value.empty()) out = fs::path(value);
        }
    }
    RegCloseKey(key);
    return out;
}

struct Candidate {
    unsigned long long version[4];
    fs::path folder;
};

fs::path runtime_dll(const fs::path& version_folder) {
    return version_folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

// Version folders of the registered runtimes and their siblings (an update
// leaves the new version beside the registered one until the next start).
std::vector<Candidate> installed_runtimes() {
    std::vector<Candidate> found;
    auto consider = [&found](const fs::path& folder) {
        Candidate c{};
        if (!parse_runtime_version(folder.filename().wstring(), c.version)) return;
        std::error_code ec;
        if (!fs::is_regular_file(runtime_dll(folder), ec)) return;
        for (const auto& f : found)
            if (f.folder == folder) return;
        c.folder = folder;
        found.push_back(std::move(c));
    };
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        auto folder = registered_folder(root);
        if (!folder) continue;
        consider(*folder);
        std::error_code ec;
        for (fs::directory_iterator it(folder->parent_path(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec)) consider(it->path());
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return std::lexicographical_compare(std::begin(b.version), std::end(b.version), std::begin(a.version),
                                            std::end(a.version));
    });
    return found;
}

}  // namespace

bool parse_runtime_version(const std::wstring& name, unsigned long long (&parts)[4]) {
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= name.size() || name[at] < L'0' || name[at] > L'9') return false;
        unsigned long long v = 0;
        while (at < name.size() && name[at] >= L'0' && name[at] <= L'9') {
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
    if (runtime_entry) return runtime_entry(true, kRuntimeInstalled, folder, options, handler);
    return E_UNEXPECTED;
}

Result<RuntimeEntry> find_webview2_runtime(const fs::path& program_dir) {
    std::error_code ec;
    fs::path beside = program_dir / kLoaderDll;
    if (fs::is_regular_file(beside, ec)) {
        HMODULE m = LoadLibraryExW(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!m) return fail("无法加载 " + shown(beside) + "：" + platform::win::last_error_text());
        auto entry = reinterpret_cast<CreateEnvironmentWithOptionsFn>(
            reinterpret_cast<void*>(GetProcAddress(m, kLoaderEntry)));
        if (!entry) {
            FreeLibrary(m);
            return fail(shown(beside) + " 中没有 " + kLoaderEntry);
        }
        RuntimeEntry r;
        r.kind = RuntimeEntry::Kind::loader_beside_program;
        r.library = beside;
        r.module = m;
        r.loader_entry = entry;
        return r;
    }
    std::string last_problem;
    for (const auto& c : installed_runtimes()) {
        fs::path dll = runtime_dll(c.folder);
        HMODULE m = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!m) {
            last_problem = "无法加载 " + shown(dll) + "：" + platform::win::last_error_text();
            continue;
        }
        auto entry =
            reinterpret_cast<CreateEnvironmentInternalFn>(reinterpret_cast<void*>(GetProcAddress(m, kRuntimeEntry)));
        if (!entry) {
            FreeLibrary(m);
            last_problem = shown(dll) + " 中没有 " + kRuntimeEntry;
            continue;
        }
        RuntimeEntry r;
        r.kind = RuntimeEntry::Kind::installed_runtime;
        r.library = dll;
        r.module = m;
        r.runtime_entry = entry;
        return r;
    }
    if (!last_problem.empty()) return fail("WebView2 运行时不可用：" + last_problem);
    return fail("找不到 WebView2 运行时：程序旁没有 WebView2Loader.dll，也没有已安装的 Evergreen 运行时");
}

}  // namespace vantor::webview::win
