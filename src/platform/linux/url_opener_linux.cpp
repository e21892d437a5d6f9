#include "platform/url_opener.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/search_path.h"
#include "platform/os_error.h"

namespace vantor::platform {

Status open_url_in_browser(const std::string& url) {
    auto program = find_on_search_path("xdg-open");
    if (!program) return fail(os_error_text(program.error()));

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
