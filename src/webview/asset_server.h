#pragma once
// Answers requests for the app origin from the embedded files.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webview/embedded_assets.h"

namespace vantor::webview {

struct AssetResponse {
    int status = 200;
    std::string reason = "OK";
    std::string mime;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class AssetServer {
public:
    AssetServer() = default;
    AssetServer(std::span<const EmbeddedAsset> assets, std::string content_security_policy);

    // `path` as in the request URI (percent-escapes allowed; "/" means the
    // entry page). Unknown paths and undecodable files answer 404.
    AssetResponse serve(std::string_view path) const;

private:
    AssetResponse find(std::string_view path) const;
    std::span<const EmbeddedAsset> assets_;
    std::string csp_;
};

// Brotli stream to bytes; false on a damaged stream.
bool brotli_decompress(const unsigned char* data, std::size_t size, std::size_t expected, std::string& out);

}  // namespace vantor::webview
