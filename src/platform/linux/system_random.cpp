/*
 * Fills the buffer from getrandom, continuing after short reads and interruptions, and turns to
 * libsodium on any other error.
 */
#include "platform/system_random.h"

#include <sodium.h>
#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.h"

namespace vantor::platform {

Status system_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done == out.size()) return {};
    // libsodium's own source reads the system's in its own way.
    if (sodium_init() < 0) return fail(os_error_text(ENOSYS));
    randombytes_buf(out.data(), out.size());
    return {};
}

}  // namespace vantor::platform
