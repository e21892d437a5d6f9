/*
 * Walks PATH from left to right and returns the first regular file this process may execute, or an
 * errno value when there is none.
 */
#include "platform/linux/search_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vantor::platform {

std::expected<std::string, int> find_on_search_path(std::string_view name) {
    const char* env = std::getenv("PATH");
    std::string_view path = env ? env : "/bin:/usr/bin";
    int error = ENOENT;
    while (true) {
        auto colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = std::string(dir) + "/" + std::string(name);
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                if (::access(candidate.c_str(), X_OK) == 0) return candidate;
                // Remembered while the walk goes on: with PATH=/a:/b, an executable /b/x still
                // wins over a non-executable /a/x.
                error = EACCES;
            }
        }
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return std::unexpected(error);
}

}  // namespace vantor::platform
