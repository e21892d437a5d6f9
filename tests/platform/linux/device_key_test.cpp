// The device key as identity reaches it, against a private swtpm: the open
// key is kept between calls, and a signature on a kept key after the TPM went
// away either opens it afresh (a TPM that was restarted) or gives up at once
// (a TPM that stopped answering, where a second open would only wait again).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "platform/device_key.h"
#include "support/linux/openssl_p256.h"
#include "support/linux/swtpm_simulator.h"
#include "support/test_env.h"

namespace vantor::platform {

void PrintTo(DeviceKeyError::Kind kind, std::ostream* os) {
    *os << (kind == DeviceKeyError::Kind::not_answering ? "not_answering" : "failed");
}

namespace {

using testing_support::ScopedEnv;
using testing_support::SwtpmSimulator;
using testing_support::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kName = "vantor-device-p256";

DeviceKeyDigest digest_of(const std::string& message) { return crypto::sha256(as_bytes(message)); }

bool verifies(const std::filesystem::path& dir, const Bytes& der, const std::string& message,
              const DeviceKeySignature& sig) {
    const Bytes msg(message.begin(), message.end());
    return testing_support::openssl_verifies_p256(dir / "check", testing_support::pem_of_spki(der), msg, sig);
}

TEST(DeviceKey, KeptKeyAfterTheTpmWentAway) {
    enum class Gone { restarted, frozen };
    struct Case {
        const char* name;
        Gone gone;
    } cases[] = {{"restarted", Gone::restarted}, {"frozen", Gone::frozen}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwtpmSimulator sim;
        ASSERT_FALSE(sim.start_error()) << *sim.start_error();
        TempDir dir("vantor-device-key");
        ScopedEnv data("LOCALAPPDATA", testing_support::utf8_of(dir.path()));
        ScopedEnv tcti("VANTOR_TPM_TCTI", sim.tcti());

        auto made = open_or_create_device_key(kName);
        ASSERT_TRUE(made) << made.error();
        auto der = (*made)->public_key_der();
        ASSERT_TRUE(der) << der.error();
        ASSERT_TRUE((*made)->sign_digest(digest_of("warm")));
        made->reset();

        if (c.gone == Gone::restarted) {
            sim.kill();
            ASSERT_TRUE(sim.restart());
            // The kept connection is dead; the key is opened again, once, and signs.
            auto key = open_device_key(kName);
            ASSERT_TRUE(key) << key.error();
            auto sig = (*key)->sign_digest(digest_of("after restart"));
            ASSERT_TRUE(sig) << sig.error().text;
            EXPECT_TRUE(verifies(dir.path(), *der, "after restart", *sig));
            continue;
        }

        sim.freeze();
        auto key = open_device_key(kName);
        ASSERT_TRUE(key) << key.error();
        auto sig = (*key)->sign_digest(digest_of("frozen"));
        ASSERT_FALSE(sig);
        EXPECT_EQ(sig.error().kind, DeviceKeyError::Kind::not_answering);
        // The failure of the wait itself, not of a second open behind it.
        EXPECT_EQ(sig.error().text, "TPM 无应答（10000 ms 内）");
        key->reset();
        sim.thaw();
        // Once the late answer is in, the key signs again.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::optional<DeviceKeySignature> back;
        while (!back && std::chrono::steady_clock::now() < end) {
            if (auto again = open_device_key(kName))
                if (auto s = (*again)->sign_digest(digest_of("thawed"))) back = *s;
            if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(back) << "the TPM key did not sign again";
        EXPECT_TRUE(verifies(dir.path(), *der, "thawed", *back));
    }
}

}  // namespace
}  // namespace vantor::platform
