#pragma once
// Shared by the key-store suites: the identity's public key and signature
// checks, and what one state of the key file must lead to.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "core/base64.h"
#include "core/crypto.h"
#include "support/ed25519_check.h"
#include "identity/identity_service.h"
#include "identity/key_store.h"
#include "identity/message_signing.h"
#include "identity/public_key_format.h"
#include "identity/support/key_env.h"
#include "platform/os.h"

namespace vantor::identity::key_checks {

using testing_support::KeyEnv;
using testing_support::read_text;
using testing_support::write_text;

// Linux, with the TPM setting that KeyEnv makes (a device node the rule refuses).
inline const std::string kFallbackLine =
    "[vantor] TPM 不可用，回退软件密钥：VANTOR_TPM_TCTI=“device:/nonexistent/tpmrm0” 不予采用：只接受本机 TPM"
    "（device:/dev/tpmrm0、device:/dev/tpm0 或 tabrmd）\n";
inline const std::string kUnusable = "软件密钥不可用：文件被换机器搬走或被篡改（DPAPI 解不开）";

// The one standard-error line of a fallback to the software key. On Linux its
// text is fixed by the TPM that KeyEnv names; on Windows it is what the
// machine's provider answered.
inline void expect_fallback_line(const std::string& err) {
    if (platform::current_os() == platform::Os::linux) {
        EXPECT_EQ(err, kFallbackLine);
        return;
    }
    EXPECT_TRUE(err.starts_with("[vantor] TPM 不可用，回退软件密钥：")) << err;
    EXPECT_TRUE(err.ends_with("\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

inline Bytes pem_body(const std::string& pem) {
    std::string body;
    std::size_t pos = 0;
    while (pos < pem.size()) {
        auto nl = pem.find('\n', pos);
        auto line = pem.substr(pos, nl - pos);
        if (!line.starts_with("-----")) body += line;
        pos = nl + 1;
    }
    return base64_decode(body).value_or(Bytes{});
}

inline crypto::Ed25519PublicKey public_key_of(const IdentityInfo& id) {
    Bytes der = pem_body(id.pubkey_pem);
    crypto::Ed25519PublicKey pk{};
    EXPECT_EQ(der.size(), 44u);
    if (der.size() == 44) std::copy(der.begin() + 12, der.end(), pk.begin());
    return pk;
}

inline bool verifies(const IdentityInfo& id, const std::string& message, const std::string& sig_text) {
    auto raw = base64url_decode(sig_text);
    if (!raw || raw->size() != 64) return false;
    crypto::Ed25519Signature sig{};
    std::copy(raw->begin(), raw->end(), sig.begin());
    return testing_support::ed25519_verify(public_key_of(id), as_bytes(message), sig);
}

inline Result<IdentityInfo> ensure_quietly(IdentityCache& cache) {
    testing::internal::CaptureStderr();
    auto r = ensure_identity(cache);
    testing::internal::GetCapturedStderr();
    return r;
}

inline Result<IdentityInfo> load_quietly() {
    IdentityCache cache;
    return ensure_quietly(cache);
}

// What identity_ensure (with an empty cache) and sign_message answer for each
// state of the key file, and whether either changes it.
struct KeyFileCase {
    const char* name;
    std::function<void(KeyEnv&)> setup;
    std::optional<std::string> sign_error;    // nullopt: signs and verifies
    std::optional<std::string> ensure_error;  // nullopt: gives an identity
    bool ensure_replaces_file;
};

inline std::string seed_bytes() {
    std::string s;
    for (int i = 0; i < 32; ++i) s += static_cast<char>(0xA0 + i);
    return s;
}

inline void make_sealed_key(KeyEnv&) { ASSERT_TRUE(load_quietly()); }

// Signs, ensures and compares the key file before and after, for one case.
inline void check_key_file_case(const KeyFileCase& c) {
    SCOPED_TRACE(c.name);
    KeyEnv env;
    c.setup(env);
    const bool existed = std::filesystem::is_regular_file(env.key_file());
    const std::string before = existed ? env.key_bytes() : "";
    std::optional<IdentityInfo> before_id;
    if (existed) {
        // What the file held, as a fresh load in another process would see it.
        auto seed = load_software_seed();
        if (seed) {
            auto pair = crypto::ed25519_from_seed(seed->view());
            before_id = IdentityInfo{pem_from_der(ed25519_der(pair->public_key)), "", "", ""};
        }
    }

    const std::string message = "签名 " + std::string(c.name);
    auto sig = sign_message_text(message);
    if (c.sign_error) {
        ASSERT_FALSE(sig) << *sig;
        EXPECT_EQ(sig.error(), *c.sign_error);
    } else {
        ASSERT_TRUE(sig) << sig.error();
    }
    EXPECT_EQ(std::filesystem::is_regular_file(env.key_file()), existed);
    if (existed) {
        EXPECT_EQ(env.key_bytes(), before) << "signing changed the key file";
    }

    IdentityCache cache;
    auto id = ensure_quietly(cache);
    if (c.ensure_error) {
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error(), *c.ensure_error);
        EXPECT_FALSE(cache.lock().value()->has_value());
    } else {
        ASSERT_TRUE(id) << id.error();
        if (sig) {
            EXPECT_TRUE(verifies(*id, message, *sig));
        }
        if (before_id) {
            EXPECT_EQ(id->pubkey_pem == before_id->pubkey_pem, !c.ensure_replaces_file);
        }
        // Whatever was there, signing works now and matches the identity.
        auto after = sign_message_text(message);
        ASSERT_TRUE(after) << after.error();
        EXPECT_TRUE(verifies(*id, message, *after));
    }
    const bool now = std::filesystem::is_regular_file(env.key_file());
    if (c.ensure_replaces_file) {
        ASSERT_TRUE(now);
        EXPECT_NE(env.key_bytes(), before);
        EXPECT_NE(env.key_bytes().size(), 32u);
    } else if (existed) {
        EXPECT_EQ(env.key_bytes(), before);
    } else {
        EXPECT_FALSE(now);
    }
    if (std::filesystem::is_directory(env.identity_dir()) && !std::filesystem::is_directory(env.key_file())) {
        for (const auto& name : env.identity_dir_entries()) EXPECT_EQ(name, "software.key");
    }
}

}  // namespace vantor::identity::key_checks
