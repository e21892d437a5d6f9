// Finding the WebView2 runtime, and vantor.exe itself when there is none.
// The registry of the Wine prefix is shared by every suite of the run, so all
// cases that register a runtime, or need none registered, run in this one test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "support/standin_driver.h"
#include "support/win_test_support.h"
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

// Registers a runtime folder for the lifetime of the object. The key is deleted again at the end
// of the scope, which the later cases need in order to find nothing registered.
class Registration {
public:
    Registration(HKEY root, const fs::path& folder) : root_(root) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, kRuntimeClientStateKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        std::wstring v = folder.wstring();
        // The size of a REG_SZ value is given in bytes and includes the terminating null, so a
        // path of 10 characters is written as 22 bytes.
        RegSetValueExW(key, kRuntimeFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                       static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // Needs the same 32-bit view flag as the creation above, or the call would address a different
    // key and leave the registration behind.
    ~Registration() { RegDeleteKeyExW(root_, kRuntimeClientStateKey, KEY_WOW64_32KEY, 0); }

private:
    HKEY root_;
};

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
        // Bound to the module that the search returned, so the state read here belongs to that
        // copy of the DLL and not to another one in the process.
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
        // The registration names 118 while 120 lies beside it, so the search has to look at the
        // neighbouring folders and not stop at the registered one.
        fs::path registered = install_runtime(app, L"118.0.2088.46");
        fs::path newer = install_runtime(app, L"120.0.2210.7");
        // Compared as text, "99" would come after "120". Only a comparison by number picks
        // 120.0.2210.7.
        install_runtime(app, L"99.0.1150.30");
        fs::create_directories(app / L"121.0.0.1");  // an update still unpacking: no DLL yet
        fs::create_directories(app / L"SetupMetrics");
        // Ends with each round of the loop, so the per-user key is gone before the per-machine one
        // is tried.
        Registration r(reg.root, registered);
        // Nothing is put into this folder, so no loader can be found beside the program and the
        // search has to go on to the registry.
        auto found = find_webview2_runtime(dir.path() / L"empty");
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->kind, RuntimeEntry::Kind::installed_runtime);
        EXPECT_EQ(found->library, newer / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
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
        SCOPED_TRACE("no runtime at all");
        // Both registrations have been removed by now. The case holds only as long as no other
        // runtime is registered in this prefix.
        auto found = find_webview2_runtime(dir.path() / L"empty");
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), "找不到 WebView2 运行时：程序旁没有 WebView2Loader.dll，也没有已安装的 Evergreen 运行时");
    }

    {
        SCOPED_TRACE("vantor.exe without a runtime");
        auto run = run_program(fs::path(VANTOR_BINARY_DIR) / L"vantor.exe", dir);
        EXPECT_EQ(run.exit_code, 101u);


        // The path of the log is printed on standard error, so it can be found even when the
        // program does not get as far as a window.
        EXPECT_NE(run.stderr_text.find("[vantor] client.log = " + run.log_path), std::string::npos) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find("vantor client failed to start: 找不到 WebView2 运行时"), std::string::npos)
            << run.stderr_text;
        EXPECT_NE(run.log.find("=== app start ==="), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("PANIC: panicked at "), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("vantor client failed to start: 找不到 WebView2 运行时"), std::string::npos) << run.log;
        // The start has to fail before the setup stage begins, so its first log line must be
        // absent.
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
