#pragma once
// The client UI's files, compressed with Brotli at build time
// (tools/embed_assets.cpp generates the definition of embedded_assets()).
#include <cstddef>
#include <span>

namespace vantor::webview {

struct EmbeddedAsset {
    const char* path;  // "/index.html", "/assets/x.js"
    const char* mime;  // without parameters
    const unsigned char* data;  // Brotli stream
    std::size_t size;
    std::size_t original_size;
};

std::span<const EmbeddedAsset> embedded_assets();

}  // namespace vantor::webview
