#include "platform/linux/tpm_connection.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <tss2/tss2_rc.h>
#include <tss2/tss2_tctildr.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/base64.h"
#include "platform/device_key.h"
#include "platform/linux/tcti_rule.h"
#include "platform/linux/tpm_device_key.h"
#include "platform/os_error.h"

namespace vantor::platform::tpm {

namespace {

// tpm2-tss writes its own warnings to standard error (a missing device node
// is one). The store reports a TPM failure in its one fallback line, so the
// library's chatter is off unless the user asked for it. Set before main, while
// the process has one thread.
[[maybe_unused]] const bool tss_log_quiet = [] {
    ::setenv("TSS2_LOG", "all+NONE", 0);
    return true;
}();

constexpr const char* kResourceManagerDevice = "/dev/tpmrm0";

Result<TSS2_TCTI_CONTEXT*> load_tcti(const std::string& conf) {
    TSS2_TCTI_CONTEXT* tcti = nullptr;
    TSS2_RC rc = Tss2_TctiLdr_Initialize(conf.c_str(), &tcti);
    if (rc != TSS2_RC_SUCCESS || !tcti) return fail(tss_error("Tss2_TctiLdr_Initialize(" + conf + ")", rc));
    return tcti;
}

// Whether the access broker's TCTI is installed, asked once: a machine
// without a TPM should not pay a library search on every signature.
bool broker_tcti_installed() {
    static const bool installed = ::dlopen("libtss2-tcti-tabrmd.so.0", RTLD_NOW | RTLD_LOCAL) != nullptr;
    return installed;
}

// The system's TPM: the kernel's resource manager, else the access broker
// daemon. The raw /dev/tpm0 is left alone: without a resource manager our
// objects would collide with other users of the chip.
Result<TSS2_TCTI_CONTEXT*> default_tcti() {
    std::string device_problem;
    if (::access(kResourceManagerDevice, F_OK) == 0) {
        int fd = ::open(kResourceManagerDevice, O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            auto tcti = load_tcti(std::string("device:") + kResourceManagerDevice);
            if (tcti) return tcti;
            device_problem = tcti.error();
        } else {
            const int err = errno;
            device_problem = std::string("无法打开 ") + kResourceManagerDevice + ": " + os_error_text(err);
            if (err == EACCES || err == EPERM) device_problem += "（当前用户不在 tss 组）";
        }
    } else {
        device_problem = std::string(kResourceManagerDevice) + " 不存在";
    }
    if (!broker_tcti_installed()) return fail(device_problem + "，访问代理 tabrmd 未安装");
    TSS2_TCTI_CONTEXT* broker = nullptr;
    TSS2_RC rc = Tss2_TctiLdr_Initialize("tabrmd", &broker);
    if (rc == TSS2_RC_SUCCESS && broker) return broker;
    return fail(device_problem + "，访问代理 tabrmd 也不可用（0x" + hex_upper_u32(rc) + "）");
}

std::atomic<bool> simulators{false};

}  // namespace

bool simulators_allowed() { return simulators.load(); }

Result<std::string> chosen_tcti(const std::string& tcti_conf) {
    std::string conf = tcti_conf;
    if (conf.empty()) {
        if (const char* env = ::getenv(kTctiEnv); env && *env) conf = env;
    }
    if (auto refused = tcti_refusal(conf, simulators_allowed())) return fail(*refused);
    return conf;
}

std::optional<std::string> no_tpm_here(const std::string& tcti_conf) {
    if (!tcti_conf.empty()) return std::nullopt;
    if (::access(kResourceManagerDevice, F_OK) == 0 || broker_tcti_installed()) return std::nullopt;
    return std::string(kResourceManagerDevice) + " 不存在，访问代理 tabrmd 未安装";
}

std::string tss_error(std::string_view api, TSS2_RC rc) {
    std::string text = std::string(api) + " 失败 0x" + hex_upper_u32(rc);
    if (const char* decoded = Tss2_RC_Decode(rc)) text += std::string("（") + decoded + "）";
    return text;
}

Result<std::unique_ptr<TpmConnection>> TpmConnection::open(const std::string& tcti_conf,
                                                           std::chrono::milliseconds timeout) {
    auto chosen = chosen_tcti(tcti_conf);
    if (!chosen) return fail(chosen.error());
    const std::string& conf = *chosen;
    auto tcti = conf.empty() ? default_tcti() : load_tcti(conf);
    if (!tcti) return fail(tcti.error());
    ESYS_CONTEXT* esys = nullptr;
    TSS2_RC rc = Esys_Initialize(&esys, *tcti, nullptr);
    if (rc != TSS2_RC_SUCCESS || !esys) {
        TSS2_TCTI_CONTEXT* t = *tcti;
        Tss2_TctiLdr_Finalize(&t);
        return fail(tss_error("Esys_Initialize", rc));
    }
    Esys_SetTimeout(esys, static_cast<int32_t>(timeout.count()));
    return std::unique_ptr<TpmConnection>(new TpmConnection(*tcti, esys));
}

TpmConnection::~TpmConnection() {
    if (esys_) Esys_Finalize(&esys_);
    if (tcti_) Tss2_TctiLdr_Finalize(&tcti_);
}

SigpipeGuard::SigpipeGuard() {
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    was_blocked_ = sigismember(&old, SIGPIPE) == 1;
}

SigpipeGuard::~SigpipeGuard() {
    sigset_t pipe, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (!was_pending_) {
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            timespec zero{0, 0};
            while (sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
    }
    if (!was_blocked_) pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

}  // namespace vantor::platform::tpm

namespace vantor::platform {

void allow_simulated_device_key() { tpm::simulators.store(true); }

}  // namespace vantor::platform
