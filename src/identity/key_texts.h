#pragma once
// The texts of the device key store, byte for byte as the page and the
// standard-error reader expect them.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::identity {

inline constexpr std::string_view kProviderName = "Microsoft Platform Crypto Provider";
inline constexpr std::string_view kTpmAlgorithm = "ECDSA_P256";
inline constexpr std::string_view kTpmKeyName = "vantor-device-p256";
inline constexpr std::string_view kSoftwareKeyName = "software-ed25519";
inline constexpr std::string_view kBackendTpm = "tpm";
inline constexpr std::string_view kBackendSoftware = "software";
inline constexpr std::string_view kEccPublicBlob = "ECCPUBLICBLOB";
inline constexpr std::string_view kSoftwareKeyFile = "software.key";

inline constexpr std::uint32_t kTpmCreateFlags = 0x80000000;
inline constexpr std::uint32_t kUiPolicyVersion = 1;
inline constexpr std::uint32_t kUiForceHighProtection = 2;
inline constexpr std::uint32_t kEccP256PublicMagic = 0x31534345;

inline constexpr std::string_view kOpenProviderSuffix = "—— 该机器无可用 TPM 或平台加密提供程序不可用";
inline constexpr std::string_view kFinalizeSuffix = "（可能需要管理员权限或系统未配置 PIN）";

inline constexpr std::string_view kTpmFallbackLine = "[vantor] TPM 不可用，回退软件密钥：";
inline constexpr std::string_view kUiPolicyFailedLine = "[vantor] NCRYPT_UI_POLICY 设置失败 0x";

inline constexpr std::string_view kBlobTooShort = "公钥 blob 太短";
inline constexpr std::string_view kBlobBadMagic = "公钥 magic 不匹配: 0x";
inline constexpr std::string_view kBlobTooShortForKey = "公钥 blob 长度不足";

inline constexpr std::string_view kSeedReadFailed = "读不到软件密钥: ";
inline constexpr std::string_view kSeedUnusable = "软件密钥不可用：文件被换机器搬走或被篡改（DPAPI 解不开）";
inline constexpr std::string_view kDpapiFailed = "DPAPI 失败：密文与本机不匹配（换机器后解不开，属预期行为）";
inline constexpr std::string_view kKeyWriteFailed = "写密钥失败: ";
inline constexpr std::string_view kRandomFailed = "生成随机种子失败";

// "{api} 失败 0x{status:08X}{suffix}"
std::string key_storage_error(std::string_view api, std::uint32_t status, std::string_view suffix = {});

}  // namespace vantor::identity
