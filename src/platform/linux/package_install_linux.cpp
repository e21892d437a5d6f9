#include "platform/package_install.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os_error.h"

extern char** environ;

namespace vantor::platform {

namespace {

// Single quotes keep a path with spaces one word when the command is pasted.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace

Result<InstallStart> install_package(const std::filesystem::path& package, const std::string&,
                                     const InstallerPaths& paths) {
    const std::string file = std::filesystem::absolute(package).string();
    if (::access(paths.elevate.c_str(), X_OK) != 0 || ::access(paths.apt_get.c_str(), X_OK) != 0)
        return InstallStart{InstallStart::Kind::manual, "sudo apt install " + quoted(file)};

    // Fixed system paths and an argument vector: nothing from outside picks
    // the program, and the package path stays one argument.
    std::string elevate = paths.elevate.string(), apt = paths.apt_get.string();
    std::vector<char*> argv{elevate.data(), apt.data(), const_cast<char*>("install"), const_cast<char*>("-y"),
                            const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = 0;
    if (int e = ::posix_spawn(&pid, elevate.c_str(), nullptr, nullptr, argv.data(), environ); e != 0)
        return fail("无法启动系统的安装程序：" + os_error_text(e));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return fail("无法等待系统的安装程序：" + os_error_text(errno));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return InstallStart{InstallStart::Kind::installed, {}};
    // pkexec: 126 when the person dismissed the dialog or was not authorised, 127 when authentication failed.
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
        return fail("安装已取消：没有得到管理员授权");
    return fail("安装失败（退出码 " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                "），可手动运行：sudo apt install " + quoted(file));
}

std::optional<int> run_update_step_if_asked() { return std::nullopt; }

}  // namespace vantor::platform
