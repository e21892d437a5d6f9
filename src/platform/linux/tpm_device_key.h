#pragma once
// The device key inside a TPM 2.0, reached through tpm2-tss (ESAPI).
//
// The key is an ECDSA P-256 signing key created under the owner hierarchy's
// storage key, which is derived anew on every connection from a fixed
// template (so nothing of ours lives in the TPM's NV memory). What finds the
// key again is its wrapped blob, a file in the identity directory named after
// the key ("vantor-device-p256.tpmkey"); it is useless without this TPM.
#include <chrono>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "platform/device_key.h"

namespace vantor::platform::tpm {

inline constexpr const char* kTctiEnv = "VANTOR_TPM_TCTI";
inline constexpr const char* kNoAnswer = "TPM 无应答";

struct TpmOptions {
    // A TCTI configuration ("swtpm:host=127.0.0.1,port=2321", "device:/dev/tpmrm0");
    // empty: VANTOR_TPM_TCTI, else the kernel resource manager, else the access broker.
    std::string tcti;
    // Bound on each TPM command's answer; a TPM that stops answering fails the call.
    std::chrono::milliseconds timeout{10000};
    // false: only the key the blob holds is opened; without a usable blob the
    // call fails, and the blob file is neither written nor moved.
    bool create = true;
};

// Opens the key whose blob is the file `blob`, creating it (and the file)
// when there is none yet, or when the blob is damaged or was made by another
// TPM; such a blob is first moved aside beside it
// ("{blob}.damaged-{UTC time}"), never overwritten. The blob is untrusted
// input: a regular file of a few KiB at most, read without blocking. One that
// exists but cannot be read (a FIFO, a device, a directory, too large, a
// dangling link) is reported and left as it is. Losing a creation race to
// another process opens the winner's key.
// The key signs within `options.timeout`, else fails as not answering; after
// any failed signature it refuses to sign again (its connection is not
// trusted any more), with the kind of that failure.
Result<DeviceKeyPtr> open_tpm_key(const std::filesystem::path& blob, const TpmOptions& options = {});

}  // namespace vantor::platform::tpm
