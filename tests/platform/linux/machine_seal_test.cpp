// Machine-bound sealing: a blob opens on the machine that sealed it and
// nowhere else, and any change to it makes it fail. The format is checked
// with libsodium directly: "VMS1", a 24-byte nonce, then XChaCha20-Poly1305
// under SHA-256 of the label and the machine id.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/crypto.h"
#include "platform/data_protection.h"
#include "support/test_env.h"

namespace vantor::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Machine {
public:
    Machine() { use("machine-a0123456789abcdef\n"); }
    ~Machine() { testing_support::unset_env("VANTOR_MACHINE_ID_FILE"); }
    void use(const std::string& id) {
        const auto file = dir_.path() / ("id-" + std::to_string(++n_));
        std::ofstream(file, std::ios::binary) << id;
        id_ = id;
        testing_support::set_env("VANTOR_MACHINE_ID_FILE", testing_support::utf8_of(file));
    }
    void none() { testing_support::set_env("VANTOR_MACHINE_ID_FILE", testing_support::utf8_of(dir_.path() / "absent")); }
    const std::string& id() const { return id_; }

private:
    testing_support::TempDir dir_{"vantor-seal"};
    std::string id_;
    int n_ = 0;
};

// The seal opened by the format, not by the code under test.
std::optional<Bytes> open_by_format(const Bytes& blob, const std::string& machine_id) {
    if (blob.size() < 4 + 24 + 16 || std::memcmp(blob.data(), "VMS1", 4) != 0) return std::nullopt;
    const std::string input = "vantor machine seal v1\n" + machine_id;
    const auto key = crypto::sha256({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
    Bytes plain(blob.size() - 4 - 24 - 16);
    unsigned long long n = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &n, nullptr, blob.data() + 28, blob.size() - 28,
                                                   blob.data(), 4, blob.data() + 4, key.data()) != 0)
        return std::nullopt;
    return plain;
}

TEST(MachineSeal, OpensWhatItSealedOnThisMachineOnly) {
    ASSERT_GE(sodium_init(), 0);
    Machine machine;
    for (std::size_t size : {0u, 1u, 32u, 1000u}) {
        SCOPED_TRACE(size);
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 7);
        auto blob = protect_for_machine(data);
        ASSERT_TRUE(blob) << blob.error();
        EXPECT_EQ(blob->size(), 4 + 24 + size + 16);
        EXPECT_EQ(open_by_format(*blob, machine.id()), data);
        auto back = unprotect_for_machine(*blob);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(Bytes(back->view().begin(), back->view().end()), data);
        // Two seals of the same data differ (fresh nonce).
        EXPECT_NE(*protect_for_machine(data), *blob);
    }

    const Bytes seed(32, 0x5A);
    const Bytes blob = *protect_for_machine(seed);
    // Every byte counts: magic, nonce, ciphertext and tag.
    for (std::size_t i = 0; i < blob.size(); ++i) {
        Bytes altered = blob;
        altered[i] ^= 0x01;
        EXPECT_FALSE(unprotect_for_machine(altered)) << "byte " << i;
    }
    EXPECT_FALSE(unprotect_for_machine(Bytes(blob.begin(), blob.end() - 1)));
    EXPECT_FALSE(unprotect_for_machine(Bytes(blob.begin(), blob.begin() + 4 + 24 + 15)));
    EXPECT_FALSE(unprotect_for_machine(seed));
    EXPECT_FALSE(unprotect_for_machine({}));

    machine.use("machine-b0123456789abcdef\n");
    EXPECT_FALSE(unprotect_for_machine(blob)) << "opened on another machine";

    machine.none();
    auto no_id = protect_for_machine(seed);
    ASSERT_FALSE(no_id);
    EXPECT_EQ(no_id.error(), testing_support::file_not_found_text());
    EXPECT_FALSE(unprotect_for_machine(blob));
}

}  // namespace
}  // namespace vantor::platform
