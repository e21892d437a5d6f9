#pragma once
// What the device key asks of CNG key storage, and the texts its failures
// carry into the fallback line, byte for byte.
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::platform::win {

inline constexpr std::string_view kPlatformProviderName = "Microsoft Platform Crypto Provider";
inline constexpr std::string_view kP256Algorithm = "ECDSA_P256";
inline constexpr std::string_view kEccPublicBlob = "ECCPUBLICBLOB";

inline constexpr std::uint32_t kPersistedKeyFlags = 0x80000000;
inline constexpr std::uint32_t kUiPolicyVersion = 1;
inline constexpr std::uint32_t kUiForceHighProtection = 2;
inline constexpr std::uint32_t kEccP256PublicMagic = 0x31534345;

inline constexpr std::string_view kOpenProviderSuffix = "—— 该机器无可用 TPM 或平台加密提供程序不可用";
inline constexpr std::string_view kFinalizeSuffix = "（可能需要管理员权限或系统未配置 PIN）";
inline constexpr std::string_view kUiPolicyFailedLine = "[vantor] NCRYPT_UI_POLICY 设置失败 0x";

inline constexpr std::string_view kBlobTooShort = "公钥 blob 太短";
inline constexpr std::string_view kBlobBadMagic = "公钥 magic 不匹配: 0x";
inline constexpr std::string_view kBlobTooShortForKey = "公钥 blob 长度不足";

// "{api} 失败 0x{status:08X}{suffix}"
std::string key_storage_error(std::string_view api, std::uint32_t status, std::string_view suffix = {});

}  // namespace vantor::platform::win
