#pragma once
// Checks the organisation's update server for a newer signed release and
// fetches its package into a private folder, checked before anything runs.
// Off unless the build names the server and a real public key.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "updater/manifest.h"

namespace vantor::updater {

struct UpdaterConfig {
    std::string endpoint;  // with {{target}}, {{arch}} and {{current_version}}
    std::string public_key;  // base64 of 32 bytes; anything else means off
    std::string product, target, arch, current_version;
    std::filesystem::path folder;  // private: downloads and what was seen
    std::function<void(std::string_view)> log;  // refused or failed checks go here only
    std::chrono::seconds connect_timeout{15};
    std::chrono::seconds idle_timeout{30};
};

struct Progress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};

class Updater {
public:
    explicit Updater(UpdaterConfig config);

    bool enabled() const { return key_.has_value(); }
    std::string endpoint_url() const;

    // The offered update, or nothing: off, no update (204), or a check that
    // failed or was refused (logged, never an error to the page).
    std::optional<Manifest> check();

    // Downloads the offered package (resuming a part left before), then
    // checks its size and SHA-256 against the manifest, whose signature is
    // checked again first. The path is only given for a package that passed.
    Result<std::filesystem::path> fetch(const std::function<void(const Progress&)>& progress);

    static constexpr const char* kPartSuffix = ".part";

private:
    std::optional<Version> newest_seen() const;
    void remember_seen(const Version& v) const;
    Expectation expectation() const;
    std::filesystem::path package_path(const Manifest& m) const;
    void log(std::string_view text) const;

    UpdaterConfig config_;
    std::optional<crypto::Ed25519PublicKey> key_;
    Version running_;
    mutable std::mutex mutex_;
    std::optional<Manifest> offered_;
    std::string offered_body_;
};

}  // namespace vantor::updater
