// open_external: the rules in order, the link handed over exactly as received
// as one argument (no shell), not waited for, and no zombie left behind. A
// stand-in xdg-open first on PATH records what it was given.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "commands/open_external.h"

namespace vantor::commands {
namespace {

// Puts a fake xdg-open at the front of PATH while the object lives and restores PATH afterwards.
// PATH belongs to the whole process, so open_external sees the change without being told.
class StandInOpener {
public:
    StandInOpener() {
        char tmpl[] = "/tmp/vantor-open-XXXXXX";
        dir_ = mkdtemp(tmpl);
        auto script = dir_ / "xdg-open";
        // The script writes the argument count and first argument to record.tmp, then renames it,
        // so whoever sees record sees all of it. The temporary stream closes at the end of the
        // statement, before the script can be run.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s\\n%s' \"$#\" \"$1\" > \"" << (dir_ / "record.tmp").string() << "\"\n"
                                 "mv \"" << (dir_ / "record.tmp").string() << "\" \"" << record().string() << "\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const char* path = getenv("PATH");
        saved_path_ = path ? path : "";
        // The system directories stay on PATH because the script itself needs mv.
        use_path(dir_.string() + ":/usr/bin:/bin");
    }
    ~StandInOpener() {
        setenv("PATH", saved_path_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void use_path(const std::string& p) { setenv("PATH", p.c_str(), 1); }
    std::filesystem::path record() const { return dir_ / "record"; }
    std::filesystem::path dir() const { return dir_; }

    // What the stand-in received ("{argc}\n{first argument}"), once it has run.
    std::optional<std::string> take_record() {
        // Polls up to 400 times at 25 ms, about 10 seconds, since open_external may return before
        // the script has run.
        for (int i = 0; i < 400 && !std::filesystem::exists(record()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!std::filesystem::exists(record())) return std::nullopt;
        std::ifstream in(record(), std::ios::binary);
        std::string s{std::istreambuf_iterator<char>(in), {}};
        // Otherwise the next case would read the old record, or a refused link would seem to have
        // been opened.
        std::filesystem::remove(record());
        return s;
    }

private:
    std::filesystem::path dir_;
    std::string saved_path_;
};

constexpr const char* kScheme = "只允许打开 http/https 链接";
constexpr const char* kLocal = "不允许从客户端打开本地地址";

TEST(OpenExternal, RulesInOrder) {
    StandInOpener opener;
    struct Case {
        std::string url;
        const char* error;  // nullptr: opened
    } cases[] = {
        {"https://example.com/ad?id=42", nullptr},
        {"HTTPS://EXAMPLE.COM/Landing?Q=Mixed", nullptr},
        {"HtTp://Example.com", nullptr},
        {"http://", nullptr},
        {"http://[::1]:8710/", nullptr},
        {"http://127.0.0.2/", nullptr},
        {"https://example.com/a%20b;$(touch${IFS}pwned)&`id`|'\"", nullptr},
        {"https://example.com/广告?词=中文", nullptr},
        {"https://example.com/?next=localhost", kLocal},
        {"https://example.com/#127.0.0.1", kLocal},
        {"http://127.0.0.1:8710/api", kLocal},
        {"http://127.0.0.1", kLocal},
        {"http://localhost", kLocal},
        {"https://LOCALHOST:5173/", kLocal},
        {"http://LocalHost/x", kLocal},
        {"mailto:someone@example.com", kScheme},
        {"file:///etc/passwd", kScheme},
        {"//example.com/path", kScheme},
        {"ftp://localhost/", kScheme},
        {"javascript:alert(1)", kScheme},
        {" https://example.com", kScheme},
        {"https:/example.com", kScheme},
        {"http:/", kScheme},
        {"", kScheme},
        // Control characters, DEL and white space anywhere: the opener would
        // see a shorter link, or a second argument.
        {std::string("https://example.com/\0.evil.example/", 35), kScheme},
        {"https://example.com/\n/etc/passwd", kScheme},
        {"https://example.com/\r\nX: y", kScheme},
        {"https://example.com/\t", kScheme},
        {"https://example.com/\x1b[2J", kScheme},
        {"https://example.com/\x7f", kScheme},
        {"https://example.com/a b", kScheme},
        {"https://example.com/ ", kScheme},
        {"https://example.com/a\u00a0b", kScheme},
        {"https://example.com/a\u2028b", kScheme},
        {"https://example.com/a\u3000b", kScheme},
        {"http://localhost/\n", kScheme},
        {"https://example.com/\u00e9\u00c0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = open_external(c.url);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
            EXPECT_FALSE(std::filesystem::exists(opener.record()));
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(*r, nullptr);
            EXPECT_EQ(opener.take_record(), "1\n" + c.url);
        }
    }
    // One accepted link contains $(touch${IFS}pwned). A shell expanding it would create that file
    // in its working directory, so both likely places are checked.
    EXPECT_FALSE(std::filesystem::exists(opener.dir() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(OpenExternal, DoesNotWaitAndLeavesNoZombie) {
    StandInOpener opener;
    // An opener that keeps running: the command must still return at once.
    const auto pid_file = opener.dir() / "opener.pid";
    // Rewriting the file keeps the execute permission set by the constructor. exec turns the shell
    // into sleep under the same pid, so the number written from $$ is still the right one to kill.
    std::ofstream(opener.dir() / "xdg-open") << "#!/bin/sh\necho $$ > " << pid_file.string() << ".tmp\nmv "
                                             << pid_file.string() << ".tmp " << pid_file.string()
                                             << "\nexec sleep 30\n";
    auto r = open_external("https://example.com/slow");
    ASSERT_TRUE(r) << r.error();
    int status = 0;
    // With WNOHANG, 0 would mean a child still running and a positive value a zombie just reaped.
    // Only -1 with ECHILD shows that this process has no children left.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child of ours is left to reap";
    // The long-running opener is not our child; stop it by its pid.
    for (int i = 0; i < 400 && !std::filesystem::exists(pid_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(pid_file);
    pid_t pid = 0;
    // This also fails if the pid file never appeared, so kill is not reached with pid 0, which
    // would signal the whole process group.
    ASSERT_TRUE(in >> pid);
    EXPECT_EQ(kill(pid, SIGKILL), 0);
}

TEST(OpenExternal, MissingOpenerIsReported) {
    StandInOpener opener;
    // The directory is never created, so the lookup ends in ENOENT, and that error must reach the
    // caller even though a started opener is not waited for.
    opener.use_path((opener.dir() / "empty").string());
    auto r = open_external("https://example.com/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "打开失败: No such file or directory (os error 2)");

    // Found but not runnable.
    std::filesystem::create_directories(opener.dir() / "noexec");
    std::ofstream(opener.dir() / "noexec" / "xdg-open") << "garbage";
    // With no execute bit set for anyone, even root gets EACCES.
    chmod((opener.dir() / "noexec" / "xdg-open").c_str(), 0644);
    opener.use_path((opener.dir() / "noexec").string());
    r = open_external("https://example.com/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "打开失败: Permission denied (os error 13)");
}

}  // namespace
}  // namespace vantor::commands
