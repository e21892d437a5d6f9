/*
 * Builds the DER form of a P-256 public key from a fixed prefix, the point marker and both
 * coordinates: 26 + 1 + 32 + 32 = 91 bytes. The prefix is constant, so each coordinate must keep
 * its leading zeros; the fixed-size spans enforce the 32 bytes.
 */
#include <algorithm>

#include "platform/device_key.h"

namespace vantor::platform {

namespace {

constexpr std::array<std::uint8_t, 26> kP256Header{0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                                   0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                                   0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

}  // namespace

std::vector<std::uint8_t> p256_public_key_der(std::span<const std::uint8_t, 32> x,
                                              std::span<const std::uint8_t, 32> y) {
    std::vector<std::uint8_t> der(kP256Header.begin(), kP256Header.end());
    der.push_back(0x04);  // uncompressed point
    der.insert(der.end(), x.begin(), x.end());
    der.insert(der.end(), y.begin(), y.end());
    return der;
}

}  // namespace vantor::platform
