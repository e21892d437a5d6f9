/*
 * Turns the update server's answer into a checked Manifest or a refusal text. The envelope is
 * parsed and decoded first, then the signature is verified, and only then is the inner JSON
 * parsed, so unsigned content never reaches the field checks. Those compare product, platform and
 * version with what the caller expects, and the first failure returns at once.
 */
#include "updater/manifest.h"

#include "core/base64.h"
#include "core/json.h"

namespace vantor::updater {

namespace {

// Takes exactly 64 lower-case hex digits, two per byte: "1f" gives 1 << 4 | 15 = 31. An upper-case
// digit is refused.
std::optional<crypto::Sha256Digest> parse_sha256(const std::string& hex) {
    if (hex.size() != 64) return std::nullopt;
    crypto::Sha256Digest out{};
    for (std::size_t i = 0; i < 32; ++i) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

// Null when the key is absent or has another type. The pointer refers into `j`, which must outlive
// it.
const Json* member(const Json& j, const char* key, Json::value_t type) {
    auto it = j.find(key);
    if (it == j.end() || it->type() != type) return nullptr;
    return &*it;
}

}  // namespace

Result<Manifest> verify_manifest(std::string_view body, const Expectation& expect) {
    if (body.size() > kMaxManifestBytes) return fail("更新清单过大");
    // The last argument turns parse exceptions off; malformed text comes back as a discarded value
    // instead.
    Json envelope = Json::parse(body.begin(), body.end(), nullptr, false);
    if (envelope.is_discarded() || !envelope.is_object()) return fail("更新清单不是 JSON 对象");
    const Json* encoded = member(envelope, "manifest", Json::value_t::string);
    const Json* sig_text = member(envelope, "signature", Json::value_t::string);
    if (!encoded || !sig_text) return fail("更新清单缺少 manifest 或 signature");
    auto bytes = base64_decode(encoded->get_ref<const std::string&>());
    auto sig = base64_decode(sig_text->get_ref<const std::string&>());
    // The length check also guards the copy below, which fills a fixed 64-byte array.
    if (!bytes || !sig || sig->size() != 64) return fail("更新清单的编码无效");

    Bytes signed_bytes(kManifestSigningPrefix.begin(), kManifestSigningPrefix.end());
    signed_bytes.insert(signed_bytes.end(), bytes->begin(), bytes->end());
    crypto::Ed25519Signature signature{};
    std::copy(sig->begin(), sig->end(), signature.begin());
    if (!crypto::ed25519_verify(expect.key, signed_bytes, signature)) return fail("更新清单的签名无效");

    // Signed by us from here on, but still checked field by field.
    Json m = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (m.is_discarded() || !m.is_object()) return fail("更新清单内容不是 JSON 对象");
    Manifest out;
    // A wrong type counts as a missing field. The size must parse as an unsigned integer, so -1
    // and 10.0 are both refused.
    const Json *product = member(m, "product", Json::value_t::string),
               *target = member(m, "target", Json::value_t::string), *arch = member(m, "arch", Json::value_t::string),
               *version = member(m, "version", Json::value_t::string),
               *notes = member(m, "notes", Json::value_t::string), *url = member(m, "url", Json::value_t::string),
               *size = member(m, "size", Json::value_t::number_unsigned),
               *sha = member(m, "sha256", Json::value_t::string);
    if (!product || !target || !arch || !version || !notes || !url || !size || !sha)
        return fail("更新清单缺少字段");
    out.product = product->get<std::string>();
    out.target = target->get<std::string>();
    out.arch = arch->get<std::string>();
    out.notes = notes->get<std::string>();
    out.url = url->get<std::string>();
    out.size = size->get<std::uint64_t>();
    if (out.product != expect.product) return fail("更新清单不是本产品的：" + out.product);
    if (out.target != expect.target || out.arch != expect.arch)
        return fail("更新清单的平台不符：" + out.target + "/" + out.arch);
    auto v = parse_version(version->get<std::string>());
    if (!v) return fail("更新清单的版本号无效");
    out.version = *v;
    if (out.version <= expect.running) return fail("更新清单的版本 " + v->text() + " 不高于当前版本 " + expect.running.text());
    // Equal to the newest seen still passes, so an update already offered can be offered again.
    // With 1.0 running and 1.2 seen, 1.1 is refused here and 1.2 is accepted.
    if (out.version < expect.newest_seen)
        return fail("更新清单的版本 " + v->text() + " 低于已见过的 " + expect.newest_seen.text());
    if (!(out.url.starts_with("https://") || out.url.starts_with("http://"))) return fail("更新清单的下载地址无效");
    // Refuses spaces and control characters. The unsigned type matters: as negative signed chars,
    // bytes from 0x80 up would also compare below 0x20.
    for (unsigned char c : out.url)
        if (c <= 0x20 || c == 0x7f) return fail("更新清单的下载地址无效");
    if (out.size == 0 || out.size > kMaxPackageBytes) return fail("更新清单的安装包大小无效");
    auto digest = parse_sha256(sha->get<std::string>());
    if (!digest) return fail("更新清单的 SHA-256 无效");
    out.sha256 = *digest;
    return out;
}

}  // namespace vantor::updater
