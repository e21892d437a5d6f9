/*
 * Stamps lines and appends them to the log, working out the path afresh each time, so a removed
 * directory is created again.
 */
#include "shell/client_log.h"

#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/log_file.h"

namespace vantor::shell {

std::filesystem::path client_log_path() {
    std::filesystem::path dir = platform::app_data_dir();
    // With an error code, a failed creation does not throw and the path is still returned.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir / "client.log";
}

void append_log_line(std::string_view text) {
    std::string entry = std::to_string(platform::unix_millis_precise());
    entry += ' ';
    entry += text;
    entry += '\n';
    platform::append_to_file(client_log_path(), entry);
}

}  // namespace vantor::shell
