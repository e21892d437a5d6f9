#pragma once
// One connection to a TPM 2.0 through tpm2-tss: the TCTI and the ESAPI
// context, released together. Used by one thread at a time.
#include <tss2/tss2_esys.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vantor::platform::tpm {

// "{api} 失败 0x{rc:08X}（{tss decoding}）", the same shape as the Windows
// key-storage texts.
std::string tss_error(std::string_view api, TSS2_RC rc);

// Whether allow_simulated_device_key() was called in this process.
bool simulators_allowed();

// The TCTI configuration to use: `tcti_conf`, else VANTOR_TPM_TCTI; empty for
// the system's TPM. Fails, naming the setting, where the rule refuses it.
Result<std::string> chosen_tcti(const std::string& tcti_conf);

// The failure text when the system plainly has no TPM to offer (`tcti_conf`,
// as chosen_tcti gave it, is the default choice, and there is no
// resource-manager device and no access broker installed), found without
// touching a TPM; nullopt when there may be one.
std::optional<std::string> no_tpm_here(const std::string& tcti_conf);

class TpmConnection {
public:
    // `tcti` empty: the system's TPM (VANTOR_TPM_TCTI, /dev/tpmrm0, the access
    // broker); either way only what chosen_tcti allows.
    static Result<std::unique_ptr<TpmConnection>> open(const std::string& tcti, std::chrono::milliseconds timeout);
    ~TpmConnection();
    TpmConnection(const TpmConnection&) = delete;
    TpmConnection& operator=(const TpmConnection&) = delete;

    ESYS_CONTEXT* esys() const { return esys_; }

private:
    TpmConnection(TSS2_TCTI_CONTEXT* tcti, ESYS_CONTEXT* esys) : tcti_(tcti), esys_(esys) {}
    TSS2_TCTI_CONTEXT* tcti_;
    ESYS_CONTEXT* esys_;
};

// Keeps SIGPIPE from ending the process while a socket TCTI writes to a
// simulator that went away; a SIGPIPE raised meanwhile is taken back.
class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    bool was_pending_ = false;
    bool was_blocked_ = false;
};

}  // namespace vantor::platform::tpm
