/*
 * Tests the two ends of the embedded UI. The server is called directly with in-memory assets,
 * without a window, and its status, type, body and headers are compared. The embedding tool is run
 * as a separate program on a scratch directory, and the C++ source it writes is searched for the
 * expected entries rather than compiled.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "webview/asset_server.h"
#include "webview/support/test_page.h"

using namespace vantor;

namespace {

// Matches the name exactly, case included. The marker tells an absent header from one with an
// empty value.
std::string header(const webview::AssetResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return "<none>";
}

TEST(AssetServer, ServesEmbeddedFilesWithTypeAndPolicy) {
    vantor::testing::TestAssets assets;
    assets.add("/index.html", "text/html", "<html>入口</html>");
    assets.add("/assets/app 1.js", "text/javascript", "console.log(1)");
    assets.add("/empty.txt", "text/plain", "");
    webview::AssetServer server(assets.span(), "default-src 'self'");

    // Queries and fragments are cut off before the lookup, and %20 becomes the space in "app
    // 1.js". A broken escape, a bare directory and a path with ".." all end as 404 instead of
    // being repaired into a match.
    struct Case {
        const char* path;
        int status;
        const char* mime;
        const char* body;
    } cases[] = {
        {"/", 200, "text/html", "<html>入口</html>"},
        {"/index.html", 200, "text/html", "<html>入口</html>"},
        {"/index.html?x=1#top", 200, "text/html", "<html>入口</html>"},
        {"/assets/app%201.js", 200, "text/javascript", "console.log(1)"},
        {"/empty.txt", 200, "text/plain", ""},
        {"/missing.js", 404, "text/plain", "Not Found"},
        {"/assets/", 404, "text/plain", "Not Found"},
        {"/%zz", 404, "text/plain", "Not Found"},
        {"/../index.html", 404, "text/plain", "Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = server.serve(c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.mime, c.mime);
        EXPECT_EQ(r.body, c.body);
        // Every answer carries the policy, also a 404.
        EXPECT_EQ(header(r, "Content-Security-Policy"), "default-src 'self'");
    }
}

TEST(AssetServer, DamagedStreamIsNotServed) {
    static const unsigned char junk[] = {1, 2, 3, 4, 5};
    // The path does match, so the 404 comes from the bytes failing to unpack to the promised 100.
    webview::EmbeddedAsset bad{"/index.html", "text/html", junk, sizeof junk, 100};
    webview::AssetServer server(std::span<const webview::EmbeddedAsset>(&bad, 1), "");
    EXPECT_EQ(server.serve("/").status, 404);
}

// Paths reach the shell in single quotes, so they may hold spaces but no single quote. If the tool
// writes nothing, the result is an empty string and the caller's searches fail too.
std::string run_embed(const std::filesystem::path& dir, const std::filesystem::path& out) {
    std::string cmd = std::string(VANTOR_BINARY_DIR) + "/embed_assets '" + dir.string() + "' '" + out.string() + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(EmbedAssets, MissingDirectoryGivesEmptySetAndFilesGetTypes) {
    // The process id keeps parallel runs apart; leftovers from an earlier run with the same id are
    // cleared first.
    auto tmp = std::filesystem::temp_directory_path() / ("embed-" + std::to_string(::getpid()));
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directories(tmp / "dist" / "assets");
    // "absent" is never created: the tool must still exit with 0 and write a function that returns
    // an empty set.
    std::string empty = run_embed(tmp / "absent", tmp / "empty.cpp");
    EXPECT_NE(empty.find("embedded_assets() { return {}; }"), std::string::npos);

    std::ofstream(tmp / "dist" / "index.html") << "<html></html>";
    std::ofstream(tmp / "dist" / "assets" / "a.js") << "1";
    std::string full = run_embed(tmp / "dist", tmp / "full.cpp");
    EXPECT_NE(full.find("{\"/index.html\", \"text/html\""), std::string::npos);
    // Keys are relative to the given directory with a leading slash: dist/assets/a.js becomes
    // /assets/a.js.
    EXPECT_NE(full.find("{\"/assets/a.js\", \"text/javascript\""), std::string::npos);
    std::filesystem::remove_all(tmp);
}

}  // namespace
