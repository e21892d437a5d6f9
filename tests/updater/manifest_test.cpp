/*
 * Checks which release numbers parse and which update answers verify_manifest accepts. An
 * Expectation holds the client's side: key, product, platform, running version and newest version
 * seen. Each refusal case pairs a body with such an expectation and looks for a piece of the error
 * text. Cases that alter one manifest field sign the result again with the right key, so the
 * refusal has to come from that field and not from the signature.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include "updater/support/update_signing.h"
#include "updater/version.h"

namespace vantor::updater {
namespace {

using namespace testing_support;

// 64 hex digits spell the 32 bytes of a SHA-256; each pair "aa" reads back as the byte 0xaa.
const std::string kHash(64, 'a');

Expectation expect_for(const crypto::Ed25519KeyPair& key) {
    Expectation e;
    e.key = key.public_key;
    e.product = "vantor";
    e.target = "linux";
    e.arch = "x86_64";
    e.running = *parse_version("0.1.0");
    // Equal to the running version, this bound refuses nothing extra until a test raises it.
    e.newest_seen = e.running;
    return e;
}

TEST(Version, ParsesOnlyPlainReleaseNumbers) {
    EXPECT_EQ(parse_version("0.1.10")->text(), "0.1.10");
    // The parts compare as numbers: 10 is above 9, although as text "0.1.10" sorts before "0.1.9".
    EXPECT_LT(*parse_version("0.1.9"), *parse_version("0.1.10"));
    EXPECT_LT(*parse_version("0.9.9"), *parse_version("1.0.0"));
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-rc1", "+1.2.3", "1..3", " 1.2.3", "1.2.3 ",
                            "1.2.x", "999999.0.0"})
        EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(Manifest, AcceptsASignedNewerReleaseForThisPlatform) {
    auto key = update_key(7);
    auto m = verify_manifest(signed_answer(key, manifest_json("0.1.1", "http://u.test/p.deb", 1234, kHash)),
                             expect_for(key));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version.text(), "0.1.1");
    EXPECT_EQ(m->notes, "修复若干问题");
    EXPECT_EQ(m->size, 1234u);
    EXPECT_EQ(m->sha256[0], 0xaa);
}

TEST(Manifest, RefusesWhatIsNotAnExactSignedNewerReleaseForUs) {
    auto key = update_key(7);
    auto other = update_key(8);
    auto good = manifest_json("0.1.1", "http://u.test/p.deb", 1234, kHash);
    auto with = [&](const char* k, Json v) {
        // The change is made on a copy, so good stays intact for the cases that follow.
        Json m = good;
        m[k] = std::move(v);
        return signed_answer(key, m);
    };
    const std::string good_bytes = to_compact(good);
    std::string tampered = signed_answer(key, good_bytes);
    {
        Json env = Json::parse(tampered);
        // Here the manifest is swapped while the signature still belongs to good_bytes. The new
        // bytes are not even a manifest object, yet the signature error is expected, so the
        // signature has to be checked before the content is read.
        env["manifest"] = base64_encode(as_bytes(to_compact(with("version", "0.2.0") /* any other bytes */)));
        tampered = to_compact(env);
    }
    std::string unprefixed;
    {
        auto sig = crypto::ed25519_sign(key, as_bytes(good_bytes));  // signed without the prefix
        unprefixed = to_compact(Json{{"manifest", base64_encode(as_bytes(good_bytes))}, {"signature", base64_encode(sig)}});
    }
    Expectation seen_newer = expect_for(key);
    // The offered 0.1.1 is above the running 0.1.0 but below this 0.1.2, so the bound on versions
    // already seen is what refuses it.
    seen_newer.newest_seen = *parse_version("0.1.2");

    // The two bad sizes fail at different steps: 0 is read as a number and then refused as a size,
    // while -5 already counts as a missing field.
    struct Case {
        const char* what;
        std::string body;
        Expectation expect;
        const char* error;
    } cases[] = {
        {"another key", signed_answer(other, good), expect_for(key), "更新清单的签名无效"},
        {"changed after signing", tampered, expect_for(key), "更新清单的签名无效"},
        {"signature made for something else", unprefixed, expect_for(key), "更新清单的签名无效"},
        {"the running version", with("version", "0.1.0"), expect_for(key), "不高于当前版本"},
        {"a downgrade", with("version", "0.0.9"), expect_for(key), "不高于当前版本"},
        {"older than one already offered", signed_answer(key, good), seen_newer, "低于已见过的"},
        {"another architecture", with("arch", "aarch64"), expect_for(key), "平台不符"},
        {"another system", with("target", "windows"), expect_for(key), "平台不符"},
        {"another product", with("product", "other"), expect_for(key), "不是本产品的"},
        {"no size", with("size", 0), expect_for(key), "大小无效"},
        {"a negative size", with("size", -5), expect_for(key), "缺少字段"},
        {"a short hash", with("sha256", "abc"), expect_for(key), "SHA-256 无效"},
        {"an upper-case hash", with("sha256", std::string(64, 'A')), expect_for(key), "SHA-256 无效"},
        {"a file address", with("url", "file:///etc/passwd"), expect_for(key), "下载地址无效"},
        {"a control character in the address", with("url", "http://u.test/p\n.deb"), expect_for(key), "下载地址无效"},
        {"a version that is no number", with("version", "latest"), expect_for(key), "版本号无效"},
        {"oversized", std::string(kMaxManifestBytes + 1, ' '), expect_for(key), "过大"},
        {"not JSON", "<html>", expect_for(key), "不是 JSON"},
        {"no signature", R"({"manifest":"e30="})", expect_for(key), "缺少"},
        {"a short signature", R"({"manifest":"e30=","signature":"AAAA"})", expect_for(key), "编码无效"},
    };
    for (const auto& c : cases) {
        auto m = verify_manifest(c.body, c.expect);
        ASSERT_FALSE(m) << c.what;
        EXPECT_NE(m.error().find(c.error), std::string::npos) << c.what << ": " << m.error();
    }
}

}  // namespace
}  // namespace vantor::updater
