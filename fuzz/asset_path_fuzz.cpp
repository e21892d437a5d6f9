// The asset server's answer for arbitrary request paths. A reference reading
// written here (query and fragment cut, plain percent-decoding, "/" for the
// entry page) says which file, if any, a path names; the server must serve
// exactly that file, and every answer carries the policy headers.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/oracles.h"
#include "webview/asset_server.h"

using namespace vantor;

namespace {

constexpr const char* kPolicy = "default-src 'self'";

struct File {
    std::string path, mime, content;
};

// Names chosen to catch double decoding ("%41" is stored literally), a space,
// a deeper folder and a name that is not ASCII.
const std::vector<File>& files() {
    static const std::vector<File> f = {
        {"/index.html", "text/html", "<html>entry</html>"},
        {"/assets/app 1.js", "text/javascript", "console.log(1)"},
        {"/assets/%41.js", "text/javascript", "literal percent"},
        {"/a/b/c.css", "text/css", "b{}"},
        {"/\xe4\xb8\xad\xe6\x96\x87.txt", "text/plain", "\xe4\xb8\xad"},
        {"/empty.txt", "text/plain", ""},
    };
    return f;
}

struct Packed {
    std::vector<std::string> streams;
    std::vector<webview::EmbeddedAsset> assets;
};

const Packed& packed() {
    static const Packed p = [] {
        Packed out;
        out.streams.reserve(files().size());
        for (const auto& f : files()) {
            std::string s(BrotliEncoderMaxCompressedSize(f.content.size()) + 64, '\0');
            std::size_t n = s.size();
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, f.content.size(),
                                  reinterpret_cast<const uint8_t*>(f.content.data()), &n,
                                  reinterpret_cast<uint8_t*>(s.data()));
            s.resize(n);
            out.streams.push_back(std::move(s));
        }
        for (std::size_t i = 0; i < files().size(); ++i)
            out.assets.push_back({files()[i].path.c_str(), files()[i].mime.c_str(),
                                  reinterpret_cast<const unsigned char*>(out.streams[i].data()),
                                  out.streams[i].size(), files()[i].content.size()});
        return out;
    }();
    return p;
}

int hex_digit(char c) {
    if ('0' <= c && c <= '9') return c - '0';
    if ('a' <= c && c <= 'f') return c - 'a' + 10;
    if ('A' <= c && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The file a request path names, or nothing.
const File* reference(std::string_view path) {
    std::size_t end = 0;
    while (end < path.size() && path[end] != '?' && path[end] != '#') ++end;
    std::string name;
    for (std::size_t i = 0; i < end; ++i) {
        if (path[i] != '%') {
            name.push_back(path[i]);
            continue;
        }
        if (end - i < 3 || hex_digit(path[i + 1]) < 0 || hex_digit(path[i + 2]) < 0) return nullptr;
        name.push_back(static_cast<char>(hex_digit(path[i + 1]) * 16 + hex_digit(path[i + 2])));
        i += 2;
    }
    if (name.empty() || name == "/") name = "/index.html";
    if (name[0] != '/') name = "/" + name;
    for (const auto& f : files())
        if (f.path == name) return &f;
    return nullptr;
}

std::optional<std::string> header(const webview::AssetResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const webview::AssetServer server(packed().assets, kPolicy);
    std::string_view path(reinterpret_cast<const char*>(data), size);
    auto r = server.serve(path);
    const File* want = reference(path);
    if (want) {
        FUZZ_CHECK(r.status == 200);
        FUZZ_CHECK(r.mime == want->mime);
        FUZZ_CHECK(r.body == want->content);
    } else {
        FUZZ_CHECK(r.status == 404);
        FUZZ_CHECK(r.body == "Not Found");
    }
    FUZZ_CHECK(header(r, "Content-Security-Policy") == kPolicy);
    FUZZ_CHECK(header(r, "X-Content-Type-Options") == "nosniff");
    return 0;
}
