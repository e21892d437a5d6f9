#include "platform/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace vantor::platform {

bool append_to_file(const std::filesystem::path& path, std::string_view data) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // One write call: O_APPEND makes concurrent entries land whole, one after another.
    ssize_t n;
    do {
        n = ::write(fd, data.data(), data.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == static_cast<ssize_t>(data.size());
}

}  // namespace vantor::platform
