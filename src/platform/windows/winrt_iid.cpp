/*
 * Derives the identifier of a generic WinRT interface instance from text. pinterface_signature
 * joins the generic interface's GUID and the argument's signature, then parameterized_iid hashes
 * the namespace bytes plus that text and packs the digest into a GUID. The text must be exact: a
 * change of letter case alone yields another identifier, which QueryInterface would not recognise.
 */
#include "platform/windows/winrt_iid.h"

#include <bcrypt.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace vantor::platform::win {

namespace {

// {11f47ad5-7b73-42c0-abae-878b1e16adee}, in network byte order.
constexpr std::array<std::uint8_t, 16> kWinRtNamespace = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                                         0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};

std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t>& data) {
    std::array<std::uint8_t, 20> out{};
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The chain stops at the first failure, leaving later handles null, so the cleanup below frees
    // just what was opened.
    bool ok = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA1_ALGORITHM, nullptr, 0) >= 0 &&
              BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) >= 0 &&
              BCryptHashData(hash, const_cast<PUCHAR>(data.data()), static_cast<ULONG>(data.size()), 0) >= 0 &&
              BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0) >= 0;
    if (hash) BCryptDestroyHash(hash);
    if (alg) BCryptCloseAlgorithmProvider(alg, 0);
    // Throws instead of returning zeros, from which parameterized_iid would build a well-formed
    // but wrong identifier.
    if (!ok) throw std::runtime_error("SHA-1 unavailable");
    return out;
}

}  // namespace

std::string guid_text(const GUID& g) {
    // The text takes 38 characters with its braces, plus the terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

GUID parameterized_iid(std::string_view signature) {
    std::vector<std::uint8_t> data(kWinRtNamespace.begin(), kWinRtNamespace.end());
    data.insert(data.end(), signature.begin(), signature.end());
    auto h = sha1(data);
    GUID g{};
    // The hash bytes are big-endian fields; version 5, RFC 4122 variant.
    g.Data1 = (static_cast<unsigned long>(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
    g.Data2 = static_cast<unsigned short>((h[4] << 8) | h[5]);
    // The top four bits are replaced by the version: 0xABCD becomes 0x5BCD.
    g.Data3 = static_cast<unsigned short>(((h[6] << 8) | h[7]) & 0x0FFF) | 0x5000;
    // Bytes 8 to 15 are copied in order; the last four of the 20 hash bytes are unused.
    for (int i = 0; i < 8; ++i) g.Data4[i] = h[8 + i];
    // The top two bits become binary 10, the variant: 0xFF turns into 0xBF.
    g.Data4[0] = static_cast<unsigned char>((g.Data4[0] & 0x3F) | 0x80);
    return g;
}

std::string pinterface_signature(const GUID& generic_piid, std::string_view argument_signature) {
    return "pinterface(" + guid_text(generic_piid) + ";" + std::string(argument_signature) + ")";
}

}  // namespace vantor::platform::win
