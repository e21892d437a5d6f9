#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

using Bytes = std::vector<std::uint8_t>;

// RFC 4648 section 4, "=" padding.
std::string base64_encode(std::span<const std::uint8_t> data);
// Strict: padding required, no white space; nullopt on any fault.
std::optional<Bytes> base64_decode(std::string_view text);
// RFC 4648 section 5, no padding.
std::string base64url_encode(std::span<const std::uint8_t> data);
// Accepts base64url with or without padding.
std::optional<Bytes> base64url_decode(std::string_view text);

std::string hex_lower(std::span<const std::uint8_t> data);
std::string hex_upper_u32(std::uint32_t value);  // eight upper-case digits

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace vantor
