#include "identity/message_signing.h"

#include "core/base64.h"
#include "core/crypto.h"

namespace vantor::identity {

std::optional<std::vector<std::uint8_t>> sign_with_tpm(std::span<const std::uint8_t> message,
                                                       const ProviderOpener& open) {
    auto provider = open_platform_provider(open);
    if (!provider) return std::nullopt;
    auto key = create_tpm_key(**provider);
    if (!key) return std::nullopt;
    auto digest = crypto::sha256(message);
    std::uint32_t size = 0;
    if ((*key)->sign_hash(digest, {}, size) != platform::kKeyOk || size == 0) return std::nullopt;
    std::vector<std::uint8_t> sig(size, 0);
    std::uint32_t written = 0;
    if ((*key)->sign_hash(digest, sig, written) != platform::kKeyOk) return std::nullopt;
    sig.resize(std::min<std::size_t>(written, sig.size()));
    return sig;
}

Result<std::vector<std::uint8_t>> sign_with_software_key(std::span<const std::uint8_t> message) {
    auto seed = load_software_seed();
    if (!seed) return fail(seed.error());
    auto pair = crypto::ed25519_from_seed(seed->view());
    if (!pair) return fail(pair.error());
    auto sig = crypto::ed25519_sign(*pair, message);
    return std::vector<std::uint8_t>(sig.begin(), sig.end());
}

Result<std::string> sign_message_text(std::string_view message, const ProviderOpener& open) {
    if (auto sig = sign_with_tpm(as_bytes(message), open)) return base64url_encode(*sig);
    auto sig = sign_with_software_key(as_bytes(message));
    if (!sig) return fail(sig.error());
    return base64url_encode(*sig);
}

}  // namespace vantor::identity
