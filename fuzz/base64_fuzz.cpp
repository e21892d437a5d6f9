// The base64 codecs: standard with padding (strict) and base64url (padding
// optional). Any accepted text must be the canonical encoding of what it
// decodes to, and every encoding must decode back to its input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base64.h"
#include "support/oracles.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::span<const std::uint8_t> bytes(data, size);

    // Decoding arbitrary text: an accepted text is exactly the canonical form.
    if (auto d = base64_decode(text)) {
        FUZZ_CHECK(base64_encode(*d) == text);
    }
    if (auto d = base64url_decode(text)) {
        std::string_view unpadded = text;
        if (unpadded.size() % 4 == 0)
            while (!unpadded.empty() && unpadded.back() == '=') unpadded.remove_suffix(1);
        FUZZ_CHECK(base64url_encode(*d) == unpadded);
    }

    // Encoding arbitrary bytes: both forms decode back; the standard form is
    // padded to a multiple of four, the url form never has "=", "+" or "/".
    std::string std_form = base64_encode(bytes);
    FUZZ_CHECK(std_form.size() % 4 == 0);
    auto back = base64_decode(std_form);
    FUZZ_CHECK(back && back->size() == size && std::equal(back->begin(), back->end(), data));

    std::string url_form = base64url_encode(bytes);
    FUZZ_CHECK(url_form.find_first_of("=+/") == std::string::npos);
    auto url_back = base64url_decode(url_form);
    FUZZ_CHECK(url_back && url_back->size() == size && std::equal(url_back->begin(), url_back->end(), data));
    // The url decoder also takes the padded form.
    std::string padded = url_form;
    while (padded.size() % 4 != 0) padded += '=';
    auto padded_back = base64url_decode(padded);
    FUZZ_CHECK(padded_back && *padded_back == *url_back);

    // Hex: two lower-case digits per byte.
    std::string hex = hex_lower(bytes);
    FUZZ_CHECK(hex.size() == 2 * size && hex.find_first_not_of("0123456789abcdef") == std::string::npos);
    return 0;
}
