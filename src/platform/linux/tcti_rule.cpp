#include "platform/linux/tcti_rule.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vantor::platform::tpm {

namespace {

constexpr std::array<std::string_view, 2> kDeviceNodes = {"/dev/tpmrm0", "/dev/tpm0"};
// The in-process simulator counts as one too.
constexpr std::array<std::string_view, 3> kSimulators = {"swtpm", "mssim", "libtpms"};

// The broker's own options may only say what the default already is: the
// system bus and the broker's well-known name. Another bus or name could be a
// broker anyone runs in front of a simulator.
bool system_broker(std::string_view conf) {
    while (!conf.empty()) {
        const auto comma = conf.find(',');
        const std::string_view item = conf.substr(0, comma);
        if (item != "bus_type=system" && item != "bus_name=com.intel.tss2.Tabrmd") return false;
        if (comma == std::string_view::npos) break;
        conf.remove_prefix(comma + 1);
        if (conf.empty()) return false;
    }
    return true;
}

// The setting as it can be shown on one line: control bytes escaped, long ones cut.
std::string shown(std::string_view conf) {
    std::size_t keep = std::min<std::size_t>(conf.size(), 200);
    while (keep < conf.size() && keep > 0 && (static_cast<unsigned char>(conf[keep]) & 0xC0) == 0x80) --keep;
    std::string out;
    for (unsigned char c : conf.substr(0, keep)) {
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (keep < conf.size()) out += "…";
    return out;
}

}  // namespace

std::optional<std::string> tcti_refusal(std::string_view conf, bool simulators) {
    if (conf.empty()) return std::nullopt;
    const auto colon = conf.find(':');
    const std::string_view name = conf.substr(0, colon);
    const std::string_view options = colon == std::string_view::npos ? std::string_view{} : conf.substr(colon + 1);
    if (name == "device") {
        if (colon == std::string_view::npos) return std::nullopt;
        for (auto node : kDeviceNodes)
            if (options == node) return std::nullopt;
    } else if (name == "tabrmd") {
        if (system_broker(options)) return std::nullopt;
    } else {
        for (auto sim : kSimulators) {
            if (name != sim) continue;
            if (simulators) return std::nullopt;
            return "VANTOR_TPM_TCTI=“" + shown(conf) + "” 不予采用：TPM 模拟器只在调试和测试构建中可用";
        }
    }
    return "VANTOR_TPM_TCTI=“" + shown(conf) +
           "” 不予采用：只接受本机 TPM（device:/dev/tpmrm0、device:/dev/tpm0 或 tabrmd）";
}

}  // namespace vantor::platform::tpm
