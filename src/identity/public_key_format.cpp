#include "identity/public_key_format.h"

#include <algorithm>
#include <array>

#include "core/base64.h"
#include "identity/key_texts.h"

namespace vantor::identity {

namespace {

constexpr std::array<std::uint8_t, 12> kEd25519Header{0x30, 0x2A, 0x30, 0x05, 0x06, 0x03,
                                                      0x2B, 0x65, 0x70, 0x03, 0x21, 0x00};
constexpr std::array<std::uint8_t, 26> kP256Header{0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                                   0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                                   0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

std::uint32_t read_le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

}  // namespace

std::string key_storage_error(std::string_view api, std::uint32_t status, std::string_view suffix) {
    std::string out(api);
    out += " 失败 0x";
    out += hex_upper_u32(status);
    out += suffix;
    return out;
}

std::vector<std::uint8_t> ed25519_der(const crypto::Ed25519PublicKey& public_key) {
    std::vector<std::uint8_t> der(kEd25519Header.size() + public_key.size());
    std::copy(kEd25519Header.begin(), kEd25519Header.end(), der.begin());
    std::copy(public_key.begin(), public_key.end(), der.begin() + kEd25519Header.size());
    return der;
}

Result<std::vector<std::uint8_t>> p256_der_from_blob(std::span<const std::uint8_t> blob) {
    if (blob.size() < 8) return fail(std::string(kBlobTooShort));
    std::uint32_t magic = read_le32(blob, 0);
    if (magic != kEccP256PublicMagic) return fail(std::string(kBlobBadMagic) + hex_upper_u32(magic));
    std::uint64_t cb = read_le32(blob, 4);
    if (cb == 0 || blob.size() < 8 + 2 * cb) return fail(std::string(kBlobTooShortForKey));
    std::vector<std::uint8_t> der(kP256Header.begin(), kP256Header.end());
    der.push_back(0x04);
    der.insert(der.end(), blob.begin() + 8, blob.begin() + 8 + 2 * cb);
    return der;
}

std::string pem_from_der(std::span<const std::uint8_t> der) {
    const std::string b64 = base64_encode(der);
    std::string out = "-----BEGIN PUBLIC KEY-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 64) {
        out.append(b64, i, 64);
        out += '\n';
    }
    out += "-----END PUBLIC KEY-----\n";
    return out;
}

std::string fingerprint_from_pem(std::string_view pem) {
    std::string body;
    std::size_t pos = 0;
    while (pos <= pem.size()) {
        std::size_t nl = pem.find('\n', pos);
        std::string_view line = pem.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.starts_with("-----")) body.append(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    auto decoded = base64_decode(body).value_or(Bytes{});
    auto digest = crypto::sha256(decoded);
    return hex_lower(std::span(digest).first(16));
}

}  // namespace vantor::identity
