#include "platform/device_key.h"

namespace vantor::platform {

// No TPM backend on Linux yet, so callers take their software fallback. The
// text is the one the fallback line has always carried here.
Result<DeviceKeyPtr> open_or_create_device_key(std::string_view) {
    return fail("NCryptOpenStorageProvider 失败 0x80090029（0x80090029）—— 该机器无可用 TPM 或平台加密提供程序不可用");
}

}  // namespace vantor::platform
