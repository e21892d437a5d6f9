#include "platform/url_opener.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/os_error.h"

namespace vantor::platform {

namespace {

// Resolved before forking, so the child only calls async-signal-safe functions.
std::optional<std::string> find_on_path(const std::string& program, int& err) {
    std::string path = env_var("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    err = ENOENT;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (errno == EACCES) err = EACCES;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

Status open_url_in_browser(const std::string& url) {
    int err = 0;
    auto program = find_on_path("xdg-open", err);
    if (!program) return fail(os_error_text(err));

    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(os_error_text(errno));

    // Double fork: the opener is re-parented to init, which reaps it, so the
    // command neither waits for the browser nor leaves a zombie behind. The
    // grandchild reports a failed exec through the close-on-exec pipe.
    pid_t middle = ::fork();
    if (middle < 0) {
        int e = errno;
        ::close(report[0]);
        ::close(report[1]);
        return fail(os_error_text(e));
    }
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        pid_t opener = ::fork();
        if (opener < 0) {
            int e = errno;
            (void)!::write(report[1], &e, sizeof e);
            ::_exit(1);
        }
        if (opener == 0) {
            ::execv(program->c_str(), argv.data());
            int e = errno;
            (void)!::write(report[1], &e, sizeof e);
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int child_err = 0;
    ssize_t n;
    while ((n = ::read(report[0], &child_err, sizeof child_err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof child_err)) return fail(os_error_text(child_err));
    return {};
}

}  // namespace vantor::platform
