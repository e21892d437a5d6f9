/*
 * Turns an exported P-256 public key blob into DER, checking length, magic and coordinate size in
 * that order before any coordinate is read.
 */
#include "platform/windows/ecc_public_blob.h"

#include <string>

#include "core/base64.h"
#include "platform/device_key.h"
#include "platform/windows/ncrypt_texts.h"

namespace vantor::platform::win {

namespace {

std::uint32_t read_le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

constexpr std::size_t kP256Coordinate = 32;

}  // namespace

Result<std::vector<std::uint8_t>> p256_der_from_blob(std::span<const std::uint8_t> blob) {
    if (blob.size() < 8) return fail(std::string(kBlobTooShort));
    std::uint32_t magic = read_le32(blob, 0);
    if (magic != kEccP256PublicMagic) return fail(std::string(kBlobBadMagic) + hex_upper_u32(magic));
    // Held in 64 bits so that 8 + 2 * cb cannot wrap: in 32 bits, 0x80000000 would ask for only 8
    // bytes.
    std::uint64_t cb = read_le32(blob, 4);
    if (cb == 0 || blob.size() < 8 + 2 * cb) return fail(std::string(kBlobTooShortForKey));
    // The DER header fixes 32-byte coordinates; any other length would give a
    // malformed key.
    if (cb != kP256Coordinate) return fail(std::string(kBlobTooShortForKey));
    // X is bytes 8 to 39 and Y bytes 40 to 71; the checks above guarantee those 72 bytes, and
    // anything after them is ignored.
    return p256_public_key_der(blob.subspan<8, kP256Coordinate>(), blob.subspan<8 + kP256Coordinate, kP256Coordinate>());
}

}  // namespace vantor::platform::win
