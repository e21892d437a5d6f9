// The start-up sequence of the real program, under a private X server.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/config_record.h"
#include "shell/run.h"
#include "shell/support/shell_env.h"
#include "support/linux/swtpm_simulator.h"
#include "webview/window.h"

using namespace vantor;
using vantor::testing::entry_text;
using vantor::testing::read_lines;
using vantor::testing::ScopedEnv;
using vantor::testing::TempDir;

namespace {

// The real sequence, ending the process once the main window's page has loaded.
[[noreturn]] void start_and_exit_when_loaded() {
    alarm(120);  // a start that never finishes fails instead of hanging
    shell::RunOptions options;
    options.on_page_loaded = [](webview::Window& w) {
        // Page loads in windows with another label do not end the run.
        if (w.label() != "main") return;
        // std::_Exit does not flush stdio buffers, so this has to come first.
        std::fflush(nullptr);
        std::_Exit(0);
    };
    int rc = shell::run(options);
    std::fflush(nullptr);
    // Getting here means the run ended before the main page loaded. A return of 0 becomes 3, so it
    // cannot pass for the success code above.
    std::_Exit(rc == 0 ? 3 : rc);
}

// A line without a time is kept and marked, so a comparison fails with the line in view instead of
// losing it.
std::vector<std::string> texts(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(entry_text(l).value_or("<no time>" + l));
    return out;
}

// Clears variables that a developer's shell may carry; with WEBKIT_INSPECTOR_SERVER set, for one,
// the program refuses to start. Children inherit the cleaned environment.
class Startup : public ::testing::Test {
protected:
    // GoogleTest restores its flags after each test, so the style is set anew for each one.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    ScopedEnv no_inspector{"WEBKIT_INSPECTOR_SERVER", std::nullopt};
    ScopedEnv no_inspector_http{"WEBKIT_INSPECTOR_HTTP_SERVER", std::nullopt};
    ScopedEnv no_gtk_debug{"GTK_DEBUG", std::nullopt};
};

TEST_F(Startup, NormalStartWritesExactlyThreeLines) {
    TempDir tmp("start-death", true);
    ScopedEnv env("LOCALAPPDATA", tmp.path().string());
    auto log = tmp.path() / "vantor" / "client.log";
    EXPECT_EXIT(start_and_exit_when_loaded(), ::testing::ExitedWithCode(0),
                "\\[vantor\\] client\\.log = " + log.string());
    auto lines = read_lines(log);
    EXPECT_EQ(texts(lines), (std::vector<std::string>{"=== app start ===", "setup: enter", "setup: ok（webview 已创建）"}));
    // A Unix time in milliseconds has 13 digits, as in 1760000000000, which puts the first space
    // at index 13. A time in seconds would put it at 10.
    for (const auto& l : lines) EXPECT_EQ(l.find(' '), 13u) << l;  // millisecond times
}

TEST_F(Startup, InspectorVariableRefusesStart) {
    TempDir tmp("refuse-death", true);
    ScopedEnv env("LOCALAPPDATA", tmp.path().string());
    // Set after the fixture has cleared the variable, so this value is the one the child sees.
    ScopedEnv inspector("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:1");
    EXPECT_EXIT(start_and_exit_when_loaded(), ::testing::ExitedWithCode(101),
                "\\[vantor\\] 启动检查未通过：[^\n]*WEBKIT_INSPECTOR_SERVER");
    auto lines = read_lines(tmp.path() / "vantor" / "client.log");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(entry_text(lines[0]), "=== app start ===");
    EXPECT_EQ(entry_text(lines[1]), "setup: enter");
    auto panic_line = entry_text(lines[2]).value_or("");
    EXPECT_TRUE(panic_line.starts_with("PANIC: panicked at ")) << panic_line;
    EXPECT_TRUE(panic_line.ends_with(":")) << panic_line;
    EXPECT_NE(lines[3].find("WEBKIT_INSPECTOR_SERVER"), std::string::npos) << lines[3];
}

TEST_F(Startup, UnwritableDataDirectoryStillStarts) {
    TempDir tmp("ro-death", true);
    // A regular file sits where a parent directory is needed, so creating "sub" fails even for
    // root, whom permission bits would not stop.
    std::ofstream(tmp.path() / "file") << "x";
    ScopedEnv env("LOCALAPPDATA", (tmp.path() / "file" / "sub").string());
    EXPECT_EXIT(start_and_exit_when_loaded(), ::testing::ExitedWithCode(0), "client\\.log = ");
}

// The shipped executable itself, with LOCALAPPDATA set or absent.
struct Spawned {
    pid_t pid = -1;
};

// The environment and working directory change only in the child. A pid of -1 means fork failed;
// otherwise the caller has to wait for the process.
Spawned spawn_vantor(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                     const std::filesystem::path& cwd, const std::filesystem::path& stderr_file) {
    pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [k, v] : env) {
            if (v) setenv(k.c_str(), v->c_str(), 1);
            else unsetenv(k.c_str());
        }
        // The child leaves with _exit so that it does not run the exit handlers it copied from the
        // test process.
        if (chdir(cwd.c_str()) != 0) _exit(120);
        // The cases of a test share this file, so it is truncated for each start.
        int fd = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        std::string exe = std::string(VANTOR_BINARY_DIR) + "/vantor";
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails, since a successful call does not return.
        _exit(127);
    }
    return {pid};
}

// Waits for the setup line, then stops the program.
std::vector<std::string> wait_for_setup(Spawned s, const std::filesystem::path& log) {
    std::vector<std::string> lines;
    // 1200 rounds of 50 ms give the program about a minute.
    for (int i = 0; i < 1200; ++i) {
        lines = read_lines(log);
        if (lines.size() >= 3) break;
        int status;
        // The program ended by itself and is now reaped. Returning here avoids signalling a pid
        // that may already belong to another process.
        if (waitpid(s.pid, &status, WNOHANG) == s.pid) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Also reached when the time runs out. The log is read again once the program is gone, so a
    // line written after the third still counts.
    kill(s.pid, SIGTERM);
    waitpid(s.pid, nullptr, 0);
    return read_lines(log);
}

TEST_F(Startup, ExecutableLogsToTheDataDirectoryRule) {
    TempDir tmp("exe");
    // Only these two directories exist beforehand; the program has to create the rest of each log
    // path.
    std::filesystem::create_directories(tmp.path() / "home");
    std::filesystem::create_directories(tmp.path() / "cwd");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::filesystem::path log;
    } cases[] = {
        {"LOCALAPPDATA set",
         {{"LOCALAPPDATA", (tmp.path() / "lad").string()}},
         tmp.path() / "lad" / "vantor" / "client.log"},
        {"LOCALAPPDATA unset",
         {{"LOCALAPPDATA", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", (tmp.path() / "home").string()}},
         tmp.path() / "home" / ".local" / "share" / "vantor" / "client.log"},
        {"nothing set",
         {{"LOCALAPPDATA", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}},
         tmp.path() / "cwd" / "vantor" / "client.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto err = tmp.path() / "stderr.txt";
        auto lines = wait_for_setup(spawn_vantor(c.env, tmp.path() / "cwd", err), c.log);
        EXPECT_EQ(texts(lines), (std::vector<std::string>{"=== app start ===", "setup: enter", "setup: ok（webview 已创建）"}));
        auto err_lines = read_lines(err);
        ASSERT_FALSE(err_lines.empty());
        EXPECT_TRUE(err_lines[0].starts_with("[vantor] client.log = ")) << err_lines[0];
        // Only the two ends of the line are compared. That the log is in the right place is shown
        // by the entries read from c.log.
        EXPECT_TRUE(err_lines[0].ends_with("vantor/client.log")) << err_lines[0];
    }
}

// The shipped executable and VANTOR_TPM_TCTI: a release build takes only the
// machine's own TPM; a simulator, a command or a TCTI library by path is
// named on standard error, and the identity is the software key, as on a
// machine without a TPM. A build made for testing (debug) takes the simulator.
TEST_F(Startup, ExecutableTakesOnlyATpmItMayUse) {
    // The expected result for the simulator follows the build under test, so the same test serves
    // both kinds.
    const bool simulator_build = shell::build_config_record().tpm_simulator_allowed;
    testing_support::SwtpmSimulator sim;
    ASSERT_FALSE(sim.start_error()) << *sim.start_error();
    TempDir tmp("tcti");
    // The "cmd:" case would create this file if its command were ever run.
    const auto marker = tmp.path() / "command-ran";
    // The simulator's own TCTI library, under a path of our choosing.
    const auto library = tmp.path() / "libtcti-copy.so";
    std::filesystem::copy_file("/usr/lib/x86_64-linux-gnu/libtss2-tcti-swtpm.so.0", library);
    // The colon stays in the text, so "name:options" gives ":options", ready to be appended to the
    // library's path.
    const std::string sim_options = sim.tcti().substr(sim.tcti().find(':'));
    // Starts with the closing quotation mark because the refusals below open it before the value.
    const std::string only_real = "” 不予采用：只接受本机 TPM（device:/dev/tpmrm0、device:/dev/tpm0 或 tabrmd）";
    struct Case {
        const char* what;
        std::string tcti;
        std::string refusal;  // empty: the TPM key is made
    } cases[] = {
        {"the simulator", sim.tcti(),
         simulator_build ? "" : "VANTOR_TPM_TCTI=“" + sim.tcti() + "” 不予采用：TPM 模拟器只在调试和测试构建中可用"},
        {"a command", "cmd:touch " + marker.string(), "VANTOR_TPM_TCTI=“cmd:touch " + marker.string() + only_real},
        {"a library by path", library.string() + sim_options,
         "VANTOR_TPM_TCTI=“" + library.string() + sim_options + only_real},
    };
    // Each case gets its own home (home-0, home-1, home-2), so a key made by an earlier case
    // cannot end the wait.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto home = tmp.path() / ("home-" + std::to_string(n++));
        const auto identity = home / "vantor" / "identity";
        const auto err = tmp.path() / "stderr.txt";
        Spawned s = spawn_vantor({{"LOCALAPPDATA", home.string()}, {"VANTOR_TPM_TCTI", c.tcti}}, tmp.path(), err);
        // Must hold before any kill below: with a pid of -1, kill would signal every process this
        // user may signal.
        ASSERT_GT(s.pid, 0);
        // The warm-up has settled once its key file is there.
        const auto key_file = identity / (c.refusal.empty() ? "vantor-device-p256.tpmkey" : "software.key");
        bool exited = false;
        // Ends when the key file appears, when the program exits, or after about a minute. The
        // existence check below fails if the file never came.
        for (int i = 0; i < 1200 && !std::filesystem::exists(key_file) && !exited; ++i) {
            exited = waitpid(s.pid, nullptr, WNOHANG) == s.pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // If the loop already reaped the process, its pid must not be used again.
        if (!exited) {
            kill(s.pid, SIGTERM);
            waitpid(s.pid, nullptr, 0);
        }
        EXPECT_TRUE(std::filesystem::exists(key_file));
        std::vector<std::string> fallback;
        for (const auto& l : read_lines(err))
            if (l.starts_with("[vantor] TPM 不可用")) fallback.push_back(l);
        if (c.refusal.empty()) {
            EXPECT_EQ(fallback, std::vector<std::string>{});
            EXPECT_FALSE(std::filesystem::exists(identity / "software.key"));
        } else {
            // Comparing the whole list requires the refusal to be reported exactly once, with this
            // exact wording.
            EXPECT_EQ(fallback, std::vector<std::string>{"[vantor] TPM 不可用，回退软件密钥：" + c.refusal});
            EXPECT_FALSE(std::filesystem::exists(identity / "vantor-device-p256.tpmkey"));
        }
        EXPECT_FALSE(std::filesystem::exists(marker)) << "the command ran";
    }
}

}  // namespace
