#pragma once
// Helpers for the fault tests: a small tmpfs (full disk, read-only data
// directory), commands called the way the bridge calls them, and checks of
// signatures against a public key from outside the code under test.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "core/base64.h"
#include "core/crypto.h"
#include "support/ed25519_check.h"
#include "core/json.h"

namespace vantor::faults {

// A tmpfs mounted over `dir` for the scope. Mounting needs root and a system
// that lets us mount (CI runs as root); ok() says whether it worked and
// reason() why not.
class TmpfsMount {
public:
    TmpfsMount(std::filesystem::path dir, const std::string& options) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_);
        if (::geteuid() != 0) {
            reason_ = "mounting a tmpfs needs root";
            return;
        }
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            reason_ = std::string("mount(tmpfs) failed: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    bool remount(const std::string& options, unsigned long flags = 0) {
        return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
    }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string reason_;
};

// Fills the file system holding `dir` with one file until a write fails
// with ENOSPC; the file's path, to free the space again.
inline std::filesystem::path fill_disk(const std::filesystem::path& dir) {
    auto filler = dir / "filler";
    FILE* f = std::fopen(filler.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot create " << filler;
        return filler;
    }
    std::vector<char> block(4096, 'f');
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    // Down to the last byte, so that even a tiny write finds no room.
    while (std::fwrite(block.data(), 1, 1, f) == 1) {
    }
    std::fclose(f);
    return filler;
}

// Calls a command as the bridge does; the JSON answer, or the error text.
inline Result<Json> invoke(commands::CommandContext& ctx, std::string_view name, const Json& args = Json::object()) {
    Result<std::string> answer = fail("no reply");
    commands::dispatch(name, args, ctx, Answer([&](Result<std::string> r) { answer = std::move(r); }, "no reply"));
    if (!answer) return fail(answer.error());
    return Json::parse(*answer);
}

// The raw Ed25519 public key inside a PEM the store reported.
inline crypto::Ed25519PublicKey public_key_of(const std::string& pem) {
    std::string body;
    std::size_t pos = 0;
    while (pos < pem.size()) {
        auto nl = pem.find('\n', pos);
        std::string line = pem.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.starts_with("-----")) body += line;
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    auto der = base64_decode(body).value_or(Bytes{});
    crypto::Ed25519PublicKey key{};
    if (der.size() == 44) std::copy(der.end() - 32, der.end(), key.begin());
    return key;
}

inline crypto::Ed25519PublicKey public_key_of_seed(const std::vector<std::uint8_t>& seed) {
    auto pair = crypto::ed25519_from_seed(seed);
    return pair ? pair->public_key : crypto::Ed25519PublicKey{};
}

inline bool verifies(const crypto::Ed25519PublicKey& key, std::string_view message, const std::string& sig_b64url) {
    auto raw = base64url_decode(sig_b64url);
    if (!raw || raw->size() != 64) return false;
    crypto::Ed25519Signature sig{};
    std::copy(raw->begin(), raw->end(), sig.begin());
    return testing_support::ed25519_verify(key, as_bytes(message), sig);
}

inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Replaces `p` the way a careful program does: a new file renamed over it.
inline void replace_atomically(const std::filesystem::path& p, std::string_view bytes) {
    auto tmp = p.string() + ".swap";
    write_bytes(tmp, bytes);
    std::filesystem::rename(tmp, p);
}

}  // namespace vantor::faults
