#pragma once
// The texts of the device key store, byte for byte as the page and the
// standard-error reader expect them.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::identity {

inline constexpr std::string_view kTpmKeyName = "vantor-device-p256";
inline constexpr std::string_view kSoftwareKeyName = "software-ed25519";
inline constexpr std::string_view kBackendTpm = "tpm";
inline constexpr std::string_view kBackendSoftware = "software";
inline constexpr std::string_view kSoftwareKeyFile = "software.key";

inline constexpr std::string_view kTpmFallbackLine = "[vantor] TPM 不可用，回退软件密钥：";

inline constexpr std::string_view kSeedReadFailed = "读不到软件密钥: ";
inline constexpr std::string_view kSeedUnusable = "软件密钥不可用：文件被换机器搬走或被篡改（DPAPI 解不开）";
inline constexpr std::string_view kDpapiFailed = "DPAPI 失败：密文与本机不匹配（换机器后解不开，属预期行为）";
inline constexpr std::string_view kKeyWriteFailed = "写密钥失败: ";
inline constexpr std::string_view kRandomFailed = "生成随机种子失败";
// Signing once an identity was reported: its key, or no signature.
inline constexpr std::string_view kTpmSignFailed = "TPM 签名失败：";
inline constexpr std::string_view kKeyNotReported = "设备密钥与已报告的身份不一致";

}  // namespace vantor::identity
