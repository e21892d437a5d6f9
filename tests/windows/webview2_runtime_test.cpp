// Finding the WebView2 runtime, and vantor.exe itself when there is none.
// The registry of the Wine prefix is shared by every suite of the run, so all
// cases that register a runtime, or need none registered, run in this one test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "support/standin_driver.h"
#include "platform/windows/win_text.h"
#include "support/win_test_support.h"
#include "webview/win/start_failure.h"
#include "webview/win/webview2_loader.h"

namespace {

namespace fs = std::filesystem;
using namespace vantor::webview::win;
using vantor::wintest::StandIn;
using vantor::wintest::TempDir;
using Json = nlohmann::json;

fs::path standin_dll() { return vantor::wintest::this_executable().parent_path() / L"WebView2Loader.dll"; }

// A runtime folder as the updater lays it out.
fs::path install_runtime(const fs::path& application, const wchar_t* version) {
    // For version 120.0.2210.7 the DLL ends up in 120.0.2210.7\EBWebView\x64 below `application`.
    // The version folder is returned, not the DLL, because that is what a registration points to.
    fs::path dir = application / version / L"EBWebView" / L"x64";
    fs::create_directories(dir);
    fs::copy_file(standin_dll(), dir / L"EmbeddedBrowserWebView.dll", fs::copy_options::overwrite_existing);
    return application / version;
}

class Registration {
public:
    Registration(HKEY root, const fs::path& folder, const wchar_t* client = kRuntimeClientStateKey)
        : root_(root), client_(client) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, client, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::wstring v = folder.wstring();
        RegSetValueExW(key, kRuntimeFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    ~Registration() { RegDeleteKeyExW(root_, client_, KEY_WOW64_32KEY, 0); }

private:
    HKEY root_;
    const wchar_t* client_;
};

// One policy value, as an administrator sets it.
class Policy {
public:
    Policy(const wchar_t* setting, const std::wstring& program, const std::wstring& value)
        : path_(std::wstring(kRuntimePolicyKey) + L"\\" + setting) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, program.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    ~Policy() { RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str()); }

private:
    std::wstring path_;
};

const RuntimeOverrides kNoOverrides{};

// The library of each candidate, in the order they would be tried.
std::vector<fs::path> libraries(const RuntimeCandidates& c) {
    std::vector<fs::path> out;
    for (const auto& r : c.list) out.push_back(r.library);
    return out;
}

// Creates an environment through `entry` and waits for the answer, pumping
// this thread's messages as a window thread does.
HRESULT create_through(const RuntimeEntry& entry, const std::wstring& data_dir) {
    // Lives on the stack, so `AddRef` and `Release` count nothing and must not free it.
    // `QueryInterface` answers to any interface id with this one object.
    struct Handler : ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
        HRESULT result = E_PENDING;
        bool done = false;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { return *out = this, S_OK; }
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE Invoke(HRESULT r, ICoreWebView2Environment* env) override {
            result = r;
            done = true;

            return S_OK;
        }
    } handler;
    HRESULT hr = entry.create(data_dir, &handler);
    // A call refused at once is reported directly, without waiting for the handler.
    if (FAILED(hr)) return hr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!handler.done && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // Sleeps until a message arrives, but for 50 ms at most, so the deadline is checked again
        // even when the queue stays empty.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    // A handler that was not called within 60 seconds gives a timeout error, which can't be
    // mistaken for the engine's own result.
    return handler.done ? handler.result : HRESULT_FROM_WIN32(ERROR_TIMEOUT);
}

struct ProgramRun {
    // Keeps this value if the process could not be created, so a failed launch matches neither of
    // the exit codes the tests expect.
    DWORD exit_code = STILL_ACTIVE;
    std::string stderr_text, log, log_path;
};

// Runs the program with its own local data folder below `dir` and collects its exit code, output
// and log. The child inherits the environment of this process, so the three `ScopedEnv` objects
// have to be alive when it is created.
ProgramRun run_program(const fs::path& program, const TempDir& dir, std::optional<std::wstring> record = std::nullopt) {
    ProgramRun out;
    fs::path local = dir.path() / L"local";
    fs::create_directories(local);
    out.log_path = (local / L"vantor" / L"client.log").string();
    vantor::wintest::ScopedEnv lad(L"LOCALAPPDATA", local.wstring());
    // Removed on purpose: the program has to decide against a dialog because its standard error is
    // captured, not because a variable says so.
    vantor::wintest::ScopedEnv no_dialog(L"VANTOR_NO_DIALOG", std::nullopt);
    vantor::wintest::ScopedEnv recording(L"VANTOR_STANDIN_RECORD", record);
    // The third field makes the handle inheritable. Together with the TRUE passed to
    // `CreateProcessW` it lets the child write to the file.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    fs::path err_path = dir.path() / L"stderr.txt";
    HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{sizeof si};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = err;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // Quoted in case the path has spaces, and held in a string of its own because `CreateProcessW`
    // may write to the command line buffer.
    std::wstring cmd = L"\"" + program.wstring() + L"\"";
    if (CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.path().c_str(), &si, &pi)) {
        // A start that fails must end by itself: no dialog waits for a click.
        if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 1);
        GetExitCodeProcess(pi.hProcess, &out.exit_code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // Closed before the file is read back, so this process no longer holds it open for writing.
    CloseHandle(err);
    out.stderr_text = vantor::wintest::read_file(err_path);
    std::error_code ec;
    // A program that stopped before writing a log leaves the text empty. The error code overload
    // keeps the check from throwing.
    if (fs::exists(local / L"vantor" / L"client.log", ec)) out.log = vantor::wintest::read_file(local / L"vantor" / L"client.log");
    return out;
}

TEST(WebView2Runtime, BesideTheProgramThenRegisteredNewestThenNone) {
    ASSERT_TRUE(fs::exists(standin_dll()));
    TempDir dir;

    {
        SCOPED_TRACE("WebView2Loader.dll beside the program");
        fs::path beside = dir.path() / L"program";
        fs::create_directories(beside);
        fs::copy_file(standin_dll(), beside / L"WebView2Loader.dll");
        auto found = find_webview2_runtime(beside);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->kind, RuntimeEntry::Kind::loader_beside_program);
        EXPECT_EQ(found->library, beside / L"WebView2Loader.dll");
        EXPECT_EQ(create_through(*found, L"C:\\data\\beside"), S_OK);
        StandIn s;
        ASSERT_TRUE(s.bind(found->module));
        Json st = s.state();
        EXPECT_EQ(st["entry"], "loader");
        EXPECT_EQ(st["user_data_folder"], "C:\\data\\beside");
    }

    const struct {
        const char* name;
        HKEY root;
    } registrations[] = {{"per-user registration", HKEY_CURRENT_USER}, {"per-machine registration", HKEY_LOCAL_MACHINE}};
    for (const auto& reg : registrations) {
        SCOPED_TRACE(reg.name);
        fs::path app = dir.path() / (reg.root == HKEY_CURRENT_USER ? L"user" : L"machine") / L"Application";
        fs::path registered = install_runtime(app, L"118.0.2088.46");
        install_runtime(app, L"120.0.2210.7");  // a newer one beside it does not matter while the registered one is whole
        fs::create_directories(app / L"SetupMetrics");
        Registration r(reg.root, registered);
        auto found = find_webview2_runtime(dir.path() / L"empty");
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->kind, RuntimeEntry::Kind::installed_runtime);
        EXPECT_EQ(found->library, registered / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
        EXPECT_EQ(create_through(*found, L"C:\\data\\installed"), S_OK);
        StandIn s;
        ASSERT_TRUE(s.bind(found->module));
        Json st = s.state();
        EXPECT_EQ(st["entry"], "runtime");
        EXPECT_EQ(st["runtime_call"]["runtime_kind"], 0);
        EXPECT_EQ(st["runtime_call"]["use_loader_conventions"], true);
        EXPECT_EQ(st["user_data_folder"], "C:\\data\\installed");
    }

    {
        SCOPED_TRACE("which registered runtimes, in which order");
        fs::path machine = dir.path() / L"order-machine" / L"Application";
        fs::path user = dir.path() / L"order-user" / L"Application";
        fs::path canary = dir.path() / L"order-canary" / L"Application";
        fs::path machine_rt = install_runtime(machine, L"119.0.2151.58");
        fs::path user_rt = install_runtime(user, L"121.0.2277.83");
        fs::path canary_rt = install_runtime(canary, L"123.0.2400.1");
        // A registered folder whose DLL went (the update moved on): the
        // newest whole version beside it, then the older one.
        fs::path moved = dir.path() / L"order-moved" / L"Application";
        fs::path moved_old = install_runtime(moved, L"117.0.2045.31");
        fs::path moved_new = install_runtime(moved, L"118.0.2088.46");
        fs::create_directories(moved / L"119.0.0.1");
        Registration m(HKEY_LOCAL_MACHINE, machine_rt);
        Registration u(HKEY_CURRENT_USER, user_rt);
        Registration c(HKEY_CURRENT_USER, canary_rt, kChannelClientStateKeys[3]);
        Registration b(HKEY_LOCAL_MACHINE, moved / L"119.0.0.1", kChannelClientStateKeys[1]);
        auto dll = [](const fs::path& v) { return v / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll"; };
        EXPECT_EQ(libraries(list_webview2_runtimes(dir.path() / L"empty", kNoOverrides)),
                  (std::vector<fs::path>{dll(machine_rt), dll(user_rt), dll(moved_new), dll(moved_old), dll(canary_rt)}));
        RuntimeOverrides reversed;
        reversed.reverse_channels = true;
        EXPECT_EQ(libraries(list_webview2_runtimes(dir.path() / L"empty", reversed)),
                  (std::vector<fs::path>{dll(canary_rt), dll(moved_new), dll(moved_old), dll(machine_rt), dll(user_rt)}));

        // A loader beside the program comes first; one that does not load
        // (damaged, or built for another machine) leaves the installed runtime.
        fs::path program = dir.path() / L"broken-loader";
        fs::create_directories(program);
        { std::ofstream(program / L"WebView2Loader.dll", std::ios::binary) << "MZ not really a library"; }
        auto candidates = list_webview2_runtimes(program, kNoOverrides);
        ASSERT_FALSE(candidates.list.empty());
        EXPECT_EQ(candidates.list[0].kind, RuntimeEntry::Kind::loader_beside_program);
        auto found = find_webview2_runtime(program);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->kind, RuntimeEntry::Kind::installed_runtime);
        EXPECT_EQ(found->library, dll(machine_rt));
    }

    {
        SCOPED_TRACE("a runtime older than the window needs");
        fs::path old = dir.path() / L"old" / L"Application";
        Registration r(HKEY_LOCAL_MACHINE, install_runtime(old, L"85.0.564.44"));
        install_runtime(old, L"80.0.361.111");
        auto candidates = list_webview2_runtimes(dir.path() / L"empty", kNoOverrides);
        EXPECT_TRUE(candidates.list.empty());
        ASSERT_TRUE(candidates.too_old);
        EXPECT_EQ(version_text(*candidates.too_old), "85.0.564.44");
        auto found = find_webview2_runtime(dir.path() / L"empty");
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), "WebView2 运行时版本过旧：找到 85.0.564.44，至少需要 86.0.616.0");
        TempDir run_dir;  // a client log of its own
        auto run = run_program(fs::path(VANTOR_BINARY_DIR) / L"vantor.exe", run_dir);
        EXPECT_EQ(run.exit_code, 101u);
        EXPECT_NE(run.stderr_text.find("vantor client failed to start: WebView2 运行时版本过旧：找到 85.0.564.44，至少需要 86.0.616.0"),
                  std::string::npos)
            << run.stderr_text;
        StartFailure f{StartProblem::runtime_too_old, "x", "85.0.564.44", "86.0.616.0"};
        std::string text = vantor::platform::win::narrow_lossy(start_failure_text(f));
        EXPECT_NE(text.find("版本过旧（85.0.564.44），vantor 至少需要 86.0.616.0 版"), std::string::npos) << text;
    }

    {
        SCOPED_TRACE("overrides");
        fs::path program = dir.path() / L"program-with-overrides";
        fs::path fixed = dir.path() / L"fixed" / L"124.0.2478.51";
        install_runtime(fixed.parent_path(), L"124.0.2478.51");
        fs::path registered = install_runtime(dir.path() / L"ov" / L"Application", L"120.0.2210.7");
        Registration r(HKEY_LOCAL_MACHINE, registered);
        const std::wstring exe = L"vantor.exe";
        struct Case {
            const char* name;
            std::optional<std::wstring> env_folder, env_data, env_channel;
            std::vector<std::pair<const wchar_t*, std::wstring>> policies;  // setting, value for "*"
            fs::path folder;
            std::wstring data;
            bool reversed;
        };
        const Case cases[] = {
            {"none", {}, {}, {}, {}, {}, L"", false},
            {"environment", fixed.wstring(), L"D:\\wv", L"1", {}, fixed, L"D:\\wv", true},
            {"environment, relative folder", L"..\\fixed\\124.0.2478.51", {}, {}, {}, program / L"..\\fixed\\124.0.2478.51", L"", false},
            {"policies",
             {},
             {},
             {},
             {{L"BrowserExecutableFolder", fixed.wstring()}, {L"UserDataFolder", L"E:\\wv"}, {L"ReleaseChannelPreference", L"1"}},
             fixed,
             L"E:\\wv",
             true},
            {"environment before policy", L"C:\\elsewhere", {}, {}, {{L"BrowserExecutableFolder", fixed.wstring()}}, L"C:\\elsewhere", L"", false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            vantor::wintest::ScopedEnv e1(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", c.env_folder);
            vantor::wintest::ScopedEnv e2(L"WEBVIEW2_USER_DATA_FOLDER", c.env_data);
            vantor::wintest::ScopedEnv e3(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", c.env_channel);
            std::vector<std::unique_ptr<Policy>> set;
            for (const auto& [setting, value] : c.policies) set.push_back(std::make_unique<Policy>(setting, L"*", value));
            RuntimeOverrides o = read_runtime_overrides(program, exe);
            EXPECT_EQ(o.browser_folder, c.folder);
            EXPECT_EQ(o.user_data_folder, c.data);
            EXPECT_EQ(o.reverse_channels, c.reversed);
        }
        // The fixed-version runtime an override names is the only one tried.
        RuntimeOverrides o;
        o.browser_folder = fixed;
        o.browser_folder_source = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
        auto candidates = list_webview2_runtimes(dir.path() / L"empty", o);
        ASSERT_EQ(candidates.list.size(), 1u);
        EXPECT_EQ(candidates.list[0].kind, RuntimeEntry::Kind::fixed_runtime);
        auto found = find_webview2_runtime(dir.path() / L"empty", o);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->library, fixed / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
        EXPECT_EQ(create_through(*found, L""), S_OK);
        StandIn s;
        ASSERT_TRUE(s.bind(found->module));
        EXPECT_EQ(s.state()["runtime_call"]["runtime_kind"], 1);
        o.browser_folder = dir.path() / L"nothing-here";
        auto none = find_webview2_runtime(dir.path() / L"empty", o);
        ASSERT_FALSE(none);
        EXPECT_NE(none.error().find("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER 指定的"), std::string::npos) << none.error();
    }

    {
        SCOPED_TRACE("a runtime that refuses: the next one is tried");
        fs::path program = dir.path() / L"refusing";
        fs::create_directories(program);
        fs::copy_file(fs::path(VANTOR_BINARY_DIR) / L"vantor.exe", program / L"vantor.exe");
        fs::copy_file(standin_dll(), program / L"WebView2Loader.dll");
        fs::path registered = install_runtime(dir.path() / L"accepting" / L"Application", L"120.0.2210.7");
        Registration r(HKEY_LOCAL_MACHINE, registered);
        vantor::wintest::ScopedEnv refuse(L"VANTOR_STANDIN_REFUSE_IN", L"\\refusing\\");
        fs::path record = dir.path() / L"refusing-engine.json";
        TempDir run_dir;
        auto run = run_program(program / L"vantor.exe", run_dir, record.wstring());
        EXPECT_EQ(run.exit_code, 0u) << run.stderr_text << run.log;
        Json engine = Json::parse(vantor::wintest::read_file(record), nullptr, false);
        ASSERT_TRUE(engine.is_object()) << run.stderr_text;
        EXPECT_EQ(engine["entry"], "runtime");
        EXPECT_NE(engine.value("library", "").find("accepting"), std::string::npos) << engine.dump();
    }

    {
        SCOPED_TRACE("no runtime at all");
        auto found = find_webview2_runtime(dir.path() / L"empty");
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), "找不到 WebView2 运行时：程序旁没有 WebView2Loader.dll，也没有已安装的 Evergreen 运行时");
    }

    {
        SCOPED_TRACE("vantor.exe without a runtime");
        auto run = run_program(fs::path(VANTOR_BINARY_DIR) / L"vantor.exe", dir);
        EXPECT_EQ(run.exit_code, 101u);


        EXPECT_NE(run.stderr_text.find("[vantor] client.log = " + run.log_path), std::string::npos) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find("vantor client failed to start: 找不到 WebView2 运行时"), std::string::npos)
            << run.stderr_text;
        EXPECT_NE(run.log.find("=== app start ==="), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("PANIC: panicked at "), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("vantor client failed to start: 找不到 WebView2 运行时"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("setup: enter"), std::string::npos) << run.log;
    }
}

// The whole program with the stand-in beside it as its loader: the start-up
// sequence runs through the WebView2 window, the page comes from the embedded
// files, and closing the window ends the process normally.
TEST(WebView2Runtime, ProgramStartsItsWindowAndEndsWhenItCloses) {
    TempDir dir;
    fs::path program = dir.path() / L"program";
    fs::create_directories(program);
    fs::copy_file(fs::path(VANTOR_BINARY_DIR) / L"vantor.exe", program / L"vantor.exe");
    // Placed under the loader's name in a folder made for this test, so the program finds it
    // without any registration.
    fs::copy_file(standin_dll(), program / L"WebView2Loader.dll");
    // The engine runs in another process, where the test can't bind to it, so its state is passed
    // back through this file.
    fs::path record = dir.path() / L"engine.json";
    auto run = run_program(program / L"vantor.exe", dir, record.wstring());
    EXPECT_EQ(run.exit_code, 0u) << run.stderr_text << run.log;
    // Exactly the three lines of a normal start, in order.
    std::vector<std::string> lines;
    // Cuts the log into lines and drops each one's text up to the first space, so "X setup: enter"
    // becomes "setup: enter". A carriage return at the end is removed, and a last line without a
    // newline still counts.
    for (std::size_t at = 0; at < run.log.size();) {
        std::size_t end = run.log.find('\n', at);
        std::string line = run.log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto space = line.find(' ');
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
        at = end == std::string::npos ? run.log.size() : end + 1;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"=== app start ===", "setup: enter", "setup: ok（webview 已创建）"}))
        << run.log;
    // Parsing without exceptions: a missing or broken record gives a value that is not an object,
    // and the next check then stops the test.
    Json engine = Json::parse(vantor::wintest::read_file(record), nullptr, false);
    ASSERT_TRUE(engine.is_object()) << run.stderr_text;
    EXPECT_EQ(engine["entry"], "loader");
    // Follows the `LOCALAPPDATA` that `run_program` set, so the program really worked in the
    // test's folder and not in the user's.
    EXPECT_EQ(engine["user_data_folder"], (dir.path() / L"local" / L"vantor" / L"webview").string());
    EXPECT_EQ(engine["navigations"], Json::array({"https://app.vantor.invalid/index.html"}));
    const Json& page = engine["documents"][0];
    EXPECT_EQ(page["status"], 200);
    EXPECT_GT(page.value("body_bytes", 0), 100u);
    std::string headers = page.value("headers", "");
    EXPECT_NE(headers.find("Content-Type: text/html"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Content-Security-Policy: default-src 'self'; "), std::string::npos) << headers;
    EXPECT_NE(headers.find("frame-src https://www.youtube.com https://www.youtube-nocookie.com"), std::string::npos);
    EXPECT_EQ(engine["settings"]["devtools"], false);
}

// A renderer that is gone under the running program: the page comes back and
// the client log says so in one line.
TEST(WebView2Runtime, ProgramReloadsItsPageWhenTheRendererIsGone) {
    TempDir dir;
    fs::path program = dir.path() / L"program";
    fs::create_directories(program);
    fs::copy_file(fs::path(VANTOR_BINARY_DIR) / L"vantor.exe", program / L"vantor.exe");
    fs::copy_file(standin_dll(), program / L"WebView2Loader.dll");
    fs::path record = dir.path() / L"engine.json";
    vantor::wintest::ScopedEnv gone(L"VANTOR_STANDIN_RENDERER_GONE", L"1");
    auto run = run_program(program / L"vantor.exe", dir, record.wstring());
    EXPECT_EQ(run.exit_code, 0u) << run.stderr_text << run.log;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < run.log.size();) {
        std::size_t end = run.log.find('\n', at);
        std::string line = run.log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto space = line.find(' ');
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
        at = end == std::string::npos ? run.log.size() : end + 1;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"=== app start ===", "setup: enter", "setup: ok（webview 已创建）",
                                               "webview: 页面进程意外退出，已重新加载应用页面"}))
        << run.log;
    Json engine = Json::parse(vantor::wintest::read_file(record), nullptr, false);
    ASSERT_TRUE(engine.is_object()) << run.stderr_text;
    std::vector<std::string> calls = engine["calls"];
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Reload"), 1);
    ASSERT_EQ(engine["documents"].size(), 2u);
    EXPECT_EQ(engine["documents"][1]["uri"], "https://app.vantor.invalid/index.html");
}

TEST(WebView2Runtime, VersionFolderNames) {
    // Valid names have exactly four numeric parts. The others have too few, too many, an empty one
    // or a letter in front. `first` and `last` matter only for the valid rows.
    const struct {
        const wchar_t* name;
        bool valid;
        unsigned long long first, last;
    } cases[] = {
        {L"120.0.2210.7", true, 120, 7}, {L"1.2.3.4", true, 1, 4},     {L"120.0.2210", false, 0, 0},
        {L"120.0.2210.7.1", false, 0, 0}, {L"120..2210.7", false, 0, 0}, {L"v120.0.2210.7", false, 0, 0},
        {L"SetupMetrics", false, 0, 0},   {L"", false, 0, 0},
    };
    for (const auto& c : cases) {
        unsigned long long parts[4] = {};
        // The failure message shows the first character as a number, which also works for the
        // empty name, where it is the terminating 0.
        EXPECT_EQ(parse_runtime_version(c.name, parts), c.valid) << static_cast<int>(c.name[0]);
        if (c.valid) {
            // The first and last parts are enough to notice parts stored in reverse order or
            // shifted by one.
            EXPECT_EQ(parts[0], c.first);
            EXPECT_EQ(parts[3], c.last);
        }
    }
}

}  // namespace
