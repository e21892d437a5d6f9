/*
 * Converts a raw Ed25519 key to DER, DER to PEM, and PEM to a short fingerprint. The fingerprint
 * covers the decoded bytes and not the text, so CRLF line ends or another wrapping leave it
 * unchanged.
 */
#include "identity/public_key_format.h"

#include <algorithm>
#include <array>

#include "core/base64.h"

namespace vantor::identity {

namespace {

constexpr std::array<std::uint8_t, 12> kEd25519Header{0x30, 0x2A, 0x30, 0x05, 0x06, 0x03,
                                                      0x2B, 0x65, 0x70, 0x03, 0x21, 0x00};
}  // namespace

std::vector<std::uint8_t> ed25519_der(const crypto::Ed25519PublicKey& public_key) {
    std::vector<std::uint8_t> der(kEd25519Header.size() + public_key.size());
    std::copy(kEd25519Header.begin(), kEd25519Header.end(), der.begin());
    std::copy(public_key.begin(), public_key.end(), der.begin() + kEd25519Header.size());
    return der;
}

std::string pem_from_der(std::span<const std::uint8_t> der) {
    const std::string b64 = base64_encode(der);
    std::string out = "-----BEGIN PUBLIC KEY-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 64) {
        // append takes at most what is left, so the last line may be shorter: 91 bytes of DER give
        // 124 characters, split 64 and 60.
        out.append(b64, i, 64);
        out += '\n';
    }
    out += "-----END PUBLIC KEY-----\n";
    return out;
}

std::string fingerprint_from_pem(std::string_view pem) {
    std::string body;
    std::size_t pos = 0;
    // After a final newline pos equals the size; that last round adds an empty line and breaks.
    while (pos <= pem.size()) {
        std::size_t nl = pem.find('\n', pos);
        std::string_view line = pem.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.starts_with("-----")) body.append(line);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    // A body that does not decode is hashed as empty input, so the caller gets 32 hex digits here
    // too, not an error.
    auto decoded = base64_decode(body).value_or(Bytes{});
    auto digest = crypto::sha256(decoded);
    return hex_lower(std::span(digest).first(16));
}

}  // namespace vantor::identity
