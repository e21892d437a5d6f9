#pragma once
// An outside check of P-256 signatures: the openssl command line verifies
// r‖s (turned into the DER that openssl reads) over SHA-256 of a message.
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "core/base64.h"

namespace vantor::testing_support {

inline void write_file_bytes(const std::filesystem::path& p, std::span<const std::uint8_t> b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// One INTEGER of ECDSA-Sig-Value: minimal, with a zero byte where the high bit is set.
inline std::vector<std::uint8_t> der_integer(std::span<const std::uint8_t> v) {
    std::size_t i = 0;
    while (i + 1 < v.size() && v[i] == 0) ++i;
    std::vector<std::uint8_t> out{0x02, 0};
    if (v[i] & 0x80) out.push_back(0);
    out.insert(out.end(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    out[1] = static_cast<std::uint8_t>(out.size() - 2);
    return out;
}

inline std::vector<std::uint8_t> ecdsa_der_from_rs(std::span<const std::uint8_t> rs) {
    auto r = der_integer(rs.subspan(0, 32));
    auto s = der_integer(rs.subspan(32, 32));
    std::vector<std::uint8_t> out{0x30, static_cast<std::uint8_t>(r.size() + s.size())};
    out.insert(out.end(), r.begin(), r.end());
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// True when `openssl dgst -sha256 -verify` accepts; `pem` is the public key.
inline bool openssl_verifies_p256(const std::filesystem::path& work, const std::string& pem,
                                  std::span<const std::uint8_t> message, std::span<const std::uint8_t> rs,
                                  std::string* output = nullptr) {
    std::filesystem::create_directories(work);
    const auto key = work / "pub.pem", msg = work / "msg.bin", sig = work / "sig.der", out = work / "openssl.out";
    {
        std::ofstream k(key, std::ios::binary | std::ios::trunc);
        k << pem;
    }
    write_file_bytes(msg, message);
    write_file_bytes(sig, ecdsa_der_from_rs(rs));
    const std::string cmd = "openssl dgst -sha256 -verify '" + key.string() + "' -signature '" + sig.string() + "' '" +
                            msg.string() + "' >'" + out.string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    if (output) {
        std::ifstream in(out);
        output->assign(std::istreambuf_iterator<char>(in), {});
    }
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The PEM of a DER SubjectPublicKeyInfo, as openssl reads it.
inline std::string pem_of_spki(std::span<const std::uint8_t> der) {
    const std::string b64 = base64_encode(der);
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
    return pem + "-----END PUBLIC KEY-----\n";
}

}  // namespace vantor::testing_support
