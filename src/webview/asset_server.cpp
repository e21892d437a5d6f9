/*
 * Answers page requests from embedded Brotli data. The path is cut, decoded and matched exactly
 * against the asset table, the file is unpacked anew for each request, and the same headers are
 * then added to hits and 404s alike.
 */
#include "webview/asset_server.h"

#include <brotli/decode.h>

namespace vantor::webview {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; false on a malformed escape.
bool percent_decode(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Two digits must follow: "%41" has size 3 and passes at i = 0, "%4" has size 2 and fails.
        if (i + 2 >= in.size()) return false;
        int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

AssetResponse not_found() {
    AssetResponse r;
    r.status = 404;
    r.reason = "Not Found";
    r.mime = "text/plain";
    r.body = "Not Found";
    return r;
}

}  // namespace

bool brotli_decompress(const unsigned char* data, std::size_t size, std::size_t expected, std::string& out) {
    out.resize(expected);
    std::size_t out_size = expected;
    if (expected == 0) {
        // BrotliDecoderDecompress needs a non-null buffer even for empty output.
        uint8_t dummy;
        out_size = 0;
        return BrotliDecoderDecompress(size, data, &out_size, &dummy) == BROTLI_DECODER_RESULT_SUCCESS;
    }
    auto rc = BrotliDecoderDecompress(size, data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
    // The buffer was sized to the expected length, so a shorter result is refused too rather than
    // returned with trailing zero bytes.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != expected) return false;
    return true;
}

// The asset table is only viewed, not copied, so it must outlive the server.
AssetServer::AssetServer(std::span<const EmbeddedAsset> assets, std::string content_security_policy)
    : assets_(assets), csp_(std::move(content_security_policy)) {}

AssetResponse AssetServer::serve(std::string_view path) const {
    AssetResponse r = find(path);
    if (!csp_.empty()) r.headers.emplace_back("Content-Security-Policy", csp_);
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Cache-Control", "no-cache");
    return r;
}

AssetResponse AssetServer::find(std::string_view path) const {
    // Cut before decoding, so an escaped %3F stays part of the file name.
    if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
    std::string decoded;
    if (!percent_decode(path, decoded)) return not_found();
    // Also guarantees that front() below has a character to read.
    if (decoded.empty() || decoded == "/") decoded = "/index.html";
    if (decoded.front() != '/') decoded.insert(decoded.begin(), '/');
    AssetResponse r = not_found();
    for (const auto& a : assets_) {
        if (decoded != a.path) continue;
        std::string body;
        // A file that fails to unpack leaves r as the 404 it started as.
        if (!brotli_decompress(a.data, a.size, a.original_size, body)) break;
        r.status = 200;
        r.reason = "OK";
        r.mime = a.mime;
        r.body = std::move(body);
        break;
    }
    return r;
}

}  // namespace vantor::webview
