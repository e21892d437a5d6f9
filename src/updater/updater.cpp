#include "updater/updater.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "core/base64.h"
#include "core/path_text.h"
#include "platform/http_get.h"

namespace vantor::updater {

namespace fs = std::filesystem;

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::optional<crypto::Ed25519PublicKey> parse_key(std::string_view text) {
    auto bytes = base64_decode(text);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    crypto::Ed25519PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

// Owner-only, so another user cannot swap the package between check and install.
bool make_private_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec) || fs::is_symlink(dir, ec)) return false;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    return true;
}

std::optional<crypto::Sha256Digest> sha256_of(const fs::path& file, std::uint64_t size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::uint64_t>(in.gcount()) != size || in.peek() != std::char_traits<char>::eof())
        return std::nullopt;
    return crypto::sha256(bytes);
}

}  // namespace

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {
    auto running = parse_version(config_.current_version);
    if (!running) return;
    running_ = *running;
    if (!(config_.endpoint.starts_with("https://") || config_.endpoint.starts_with("http://"))) return;
    key_ = parse_key(config_.public_key);
}

std::string Updater::endpoint_url() const {
    std::string url = config_.endpoint;
    replace_all(url, "{{target}}", config_.target);
    replace_all(url, "{{arch}}", config_.arch);
    replace_all(url, "{{current_version}}", config_.current_version);
    return url;
}

void Updater::log(std::string_view text) const {
    if (config_.log) config_.log(text);
}

std::optional<Version> Updater::newest_seen() const {
    std::ifstream in(config_.folder / "newest-seen");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    return parse_version(text);
}

void Updater::remember_seen(const Version& v) const {
    if (auto seen = newest_seen(); seen && *seen >= v) return;
    const fs::path tmp = config_.folder / "newest-seen.tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << v.text() << "\n";
        if (!out) return;
    }
    std::error_code ec;
    fs::rename(tmp, config_.folder / "newest-seen", ec);
}

Expectation Updater::expectation() const {
    Expectation e;
    e.key = *key_;
    e.product = config_.product;
    e.target = config_.target;
    e.arch = config_.arch;
    e.running = running_;
    e.newest_seen = newest_seen().value_or(running_);
    return e;
}

fs::path Updater::package_path(const Manifest& m) const {
    // Our own name, never one taken from the server.
    const char* ext = config_.target == "windows" ? ".msi" : ".deb";
    return config_.folder / (config_.product + "-" + m.version.text() + "-" + m.target + "-" + m.arch + ext);
}

std::optional<Manifest> Updater::check() {
    if (!enabled()) return std::nullopt;
    if (!make_private_dir(config_.folder)) {
        log("更新检查失败：无法创建目录 " + path_to_utf8(config_.folder));
        return std::nullopt;
    }
    std::string body;
    bool too_large = false;
    platform::HttpGet req{endpoint_url(), std::nullopt, config_.connect_timeout, config_.idle_timeout};
    int status = 0;
    auto got = platform::http_get(
        req,
        [&](const platform::HttpHead& h) {
            status = h.status;
            return status == 200 && (!h.content_length || *h.content_length <= kMaxManifestBytes);
        },
        [&](std::span<const std::uint8_t> piece) {
            if (body.size() + piece.size() > kMaxManifestBytes) {
                too_large = true;
                return false;
            }
            body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return true;
        });
    if (!got) {
        log("更新检查失败：" + got.error());
        return std::nullopt;
    }
    if (status == 204) return std::nullopt;
    if (status != 200) {
        log("更新检查失败：服务端答复 HTTP " + std::to_string(status));
        return std::nullopt;
    }
    if (too_large || got->stopped) {
        log("更新检查被拒绝：更新清单过大");
        return std::nullopt;
    }
    auto manifest = verify_manifest(body, expectation());
    if (!manifest) {
        log("更新检查被拒绝：" + manifest.error());
        return std::nullopt;
    }
    remember_seen(manifest->version);
    std::lock_guard lock(mutex_);
    offered_ = *manifest;
    offered_body_ = std::move(body);
    return *manifest;
}

Result<fs::path> Updater::fetch(const std::function<void(const Progress&)>& progress) {
    std::optional<Manifest> offered;
    std::string body;
    {
        std::lock_guard lock(mutex_);
        offered = offered_;
        body = offered_body_;
    }
    if (!enabled() || !offered) return fail("没有可安装的新版本");
    if (!make_private_dir(config_.folder)) return fail("无法创建更新目录 " + path_to_utf8(config_.folder));
    const fs::path final_path = package_path(*offered);
    fs::path part = final_path;
    part += kPartSuffix;
    std::error_code ec;
    fs::remove(final_path, ec);  // only a package checked in this call is handed out

    std::uint64_t have = fs::is_regular_file(part, ec) ? fs::file_size(part, ec) : 0;
    if (ec || have > offered->size) {
        fs::remove(part, ec);
        have = 0;
    }
    if (have < offered->size) {
        std::ofstream out;
        // Why the download was stopped, beside the text for the page: a
        // package longer than signed is not kept to be resumed.
        enum class Stop { none, refused, unwritable, too_long } stop = Stop::none;
        std::string refusal;
        Progress p{have, offered->size};
        platform::HttpGet req{offered->url, have > 0 ? std::optional(have) : std::nullopt, config_.connect_timeout,
                              config_.idle_timeout};
        auto got = platform::http_get(
            req,
            [&](const platform::HttpHead& h) {
                auto mode = std::ios::binary | std::ios::app;
                if (h.status == 206 && h.range_start == have) {
                    // resumed where the part ends
                } else if (h.status == 200) {
                    mode = std::ios::binary | std::ios::trunc;  // the server started again from the first byte
                    p.received = 0;
                } else {
                    // A part the server will not continue (416, or it changed) is not kept to fail again.
                    if (have > 0) fs::remove(part, ec);
                    stop = Stop::refused;
                    refusal = "下载失败：服务端答复 HTTP " + std::to_string(h.status);
                    return false;
                }
                out.open(part, mode);
                if (!out) {
                    stop = Stop::unwritable;
                    refusal = "无法写入 " + path_to_utf8(part);
                    return false;
                }
                fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
                if (progress) progress(p);
                return true;
            },
            [&](std::span<const std::uint8_t> piece) {
                if (p.received + piece.size() > offered->size) {
                    stop = Stop::too_long;
                    refusal = "下载的安装包大小不符";
                    return false;
                }
                out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
                if (!out) {
                    stop = Stop::unwritable;
                    refusal = "无法写入 " + path_to_utf8(part);
                    return false;
                }
                p.received += piece.size();
                if (progress) progress(p);
                return true;
            });
        out.close();
        if (stop != Stop::none) {
            if (stop == Stop::too_long) fs::remove(part, ec);
            return fail(std::move(refusal));
        }
        if (!got) return fail(got.error() + "（已下载的部分会保留，可稍后继续）");
        if (p.received < offered->size) return fail("下载中断，已下载的部分会保留，可稍后继续");
    }

    // Checked again on the bytes on disk, under a manifest checked again.
    if (auto again = verify_manifest(body, expectation()); !again || again->sha256 != offered->sha256)
        return fail("更新清单的签名无效");
    auto digest = sha256_of(part, offered->size);
    if (!digest || *digest != offered->sha256) {
        fs::remove(part, ec);
        return fail("安装包校验失败：SHA-256 不符");
    }
    fs::rename(part, final_path, ec);
    if (ec) return fail("无法写入 " + path_to_utf8(final_path));
    return final_path;
}

}  // namespace vantor::updater
