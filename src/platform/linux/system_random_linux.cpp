/*
 * Fills the buffer from getrandom, with crypto::random_bytes as the fallback.
 */
#include "platform/system_random.h"

#include <sys/random.h>

#include <cerrno>

#include "core/crypto.h"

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
    // The fallback rewrites the whole span, including bytes already filled, and success is
    // returned on both paths.
    if (done < out.size()) crypto::random_bytes(out);
    return {};
}

}  // namespace vantor::platform
