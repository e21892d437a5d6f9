// Public-key texts: fingerprint_from_pem over arbitrary text, and the
// PEM and DER forms the store builds, checked against a reference reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base64.h"
#include "core/crypto.h"
#include "identity/public_key_format.h"
#include "platform/windows/ecc_public_blob.h"
#include "support/oracles.h"

using namespace vantor;

namespace {

// The fingerprint as a reader of the text form would compute it: lines at
// "\n" (a "\r" before it dropped), marker lines skipped, the rest decoded.
std::string reference_fingerprint(std::string_view pem) {
    std::string body;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = pem.find('\n', start);
        bool last = nl == std::string_view::npos;
        std::string_view line = pem.substr(start, last ? pem.size() - start : nl - start);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 5) != "-----") body += line;
        if (last) break;
        start = nl + 1;
    }
    Bytes decoded = base64_decode(body).value_or(Bytes{});
    auto digest = crypto::sha256(decoded);
    return hex_lower(std::span(digest).first(16));
}

bool is_fingerprint(const std::string& fp) {
    return fp.size() == 32 && fp.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string fp = identity::fingerprint_from_pem(text);
    FUZZ_CHECK(is_fingerprint(fp));
    FUZZ_CHECK(fp == reference_fingerprint(text));

    // The same bytes as DER: the PEM the store writes fingerprints to the
    // first half of SHA-256 over the DER, with "\n" or "\r\n" line ends.
    std::span<const std::uint8_t> der(data, size);
    std::string pem = identity::pem_from_der(der);
    auto digest = crypto::sha256(der);
    std::string want = hex_lower(std::span(digest).first(16));
    FUZZ_CHECK(identity::fingerprint_from_pem(pem) == want);
    std::string crlf;
    for (char c : pem) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    FUZZ_CHECK(identity::fingerprint_from_pem(crlf) == want);
    // Lines of at most 64 characters, each ended by "\n".
    FUZZ_CHECK(!pem.empty() && pem.back() == '\n');
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < pem.size(); ++i)
        if (pem[i] == '\n') {
            FUZZ_CHECK(i - line_start <= 64);
            line_start = i + 1;
        }

    // The same bytes as an exported ECCPUBLICBLOB.
    auto blob = platform::win::p256_der_from_blob(der);
    bool shaped = false;
    std::uint64_t cb = 0;
    if (size >= 8) {
        std::uint32_t magic = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t(data[3]) << 24;
        cb = data[4] | data[5] << 8 | data[6] << 16 | std::uint32_t(data[7]) << 24;
        shaped = magic == 0x31534345 && cb == 32 && size >= 8 + 2 * cb;
    }
    FUZZ_CHECK(blob.has_value() == shaped);
    if (blob) {
        FUZZ_CHECK(blob->size() == 27 + 2 * cb);
        FUZZ_CHECK((*blob)[26] == 0x04);
        FUZZ_CHECK(std::equal(blob->begin() + 27, blob->end(), data + 8));
    } else {
        FUZZ_CHECK(!blob.error().empty());
    }
    return 0;
}
