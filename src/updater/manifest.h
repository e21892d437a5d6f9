#pragma once
// The update server's answer: a manifest and an Ed25519 signature over its
// exact bytes,
//   {"manifest": base64(manifest JSON), "signature": base64(64 bytes)}
// signed as kManifestSigningPrefix followed by those bytes. Carrying the bytes
// themselves means nothing has to be re-serialised the same way on both
// sides; the prefix keeps a signature made for anything else from passing.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/crypto.h"
#include "core/result.h"
#include "updater/version.h"

namespace vantor::updater {

inline constexpr std::string_view kManifestSigningPrefix = "vantor-update-manifest\n";
inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
// The package is hashed in memory once downloaded; ours are a few MB.
inline constexpr std::uint64_t kMaxPackageBytes = 256ull * 1024 * 1024;

struct Manifest {
    std::string product;
    std::string target;  // "linux", "windows"
    std::string arch;    // "x86_64"
    Version version;
    std::string notes;
    std::string url;     // the package, http: or https:
    std::uint64_t size = 0;
    crypto::Sha256Digest sha256{};
};

// What this program accepts: its own product, target and architecture, and a
// version above both the running one and the newest seen so far (so an older
// manifest cannot be replayed once a newer one was offered).
struct Expectation {
    crypto::Ed25519PublicKey key{};
    std::string product;
    std::string target;
    std::string arch;
    Version running;
    Version newest_seen;
};

// The whole answer body; every refusal is a text for the client log.
Result<Manifest> verify_manifest(std::string_view body, const Expectation& expect);

}  // namespace vantor::updater
