/*
 * Builds signed update answers from a repeatable key and a manifest. The pair from update_key
 * signs what manifest_json describes, and signed_answer puts the manifest bytes and the signature,
 * both in base64, into one JSON envelope. Its string overload signs the bytes exactly as given, so
 * a test can keep them and alter the envelope later.
 */
#pragma once
// Signed update answers as a release server would make them, for the tests.
#include <string>

#include "core/base64.h"
#include "core/crypto.h"
#include "core/json.h"
#include "updater/manifest.h"

namespace vantor::testing_support {

inline crypto::Ed25519KeyPair update_key(std::uint8_t fill) {
    Bytes seed(32, fill);
    return *crypto::ed25519_from_seed(seed);
}

inline std::string key_text(const crypto::Ed25519KeyPair& k) { return base64_encode(k.public_key); }

inline Json manifest_json(std::string version, std::string url, std::uint64_t size, std::string sha256_hex) {
    return Json{{"product", "vantor"}, {"target", "linux"},       {"arch", "x86_64"}, {"version", std::move(version)},
                {"notes", "修复若干问题"}, {"url", std::move(url)}, {"size", size},    {"sha256", std::move(sha256_hex)}};
}

inline std::string signed_answer(const crypto::Ed25519KeyPair& key, const std::string& manifest_bytes) {
    // The prefix is signed but not sent: a verifier has to put it before the decoded manifest
    // bytes, or the signature does not match.
    Bytes msg(updater::kManifestSigningPrefix.begin(), updater::kManifestSigningPrefix.end());
    msg.insert(msg.end(), manifest_bytes.begin(), manifest_bytes.end());
    auto sig = crypto::ed25519_sign(key, msg);
    return to_compact(Json{{"manifest", base64_encode(as_bytes(manifest_bytes))}, {"signature", base64_encode(sig)}});
}

inline std::string signed_answer(const crypto::Ed25519KeyPair& key, const Json& manifest) {
    return signed_answer(key, to_compact(manifest));
}

}  // namespace vantor::testing_support
