/*
 * Compresses each added text with Brotli and hands the result out as a span of records that only
 * point into storage this object owns. Pages go in first, through add or add_script_page, and span
 * then builds the records from what is stored at that moment. The object has to outlive the span,
 * and a span taken before another add or span call must not be used any more.
 */
#pragma once
// An in-memory asset set for tests, compressed as the build embeds the UI.
#include <brotli/encode.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "webview/embedded_assets.h"

namespace vantor::testing {

class TestAssets {
public:
    void add(std::string path, std::string mime, const std::string& content) {
        std::size_t cap = BrotliEncoderMaxCompressedSize(content.size()) + 64;
        auto packed = std::make_unique<std::string>(cap, '\0');
        std::size_t n = cap;
        // n goes in as the room in the buffer and comes back as the number of bytes written, which
        // the resize then cuts to.
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                              reinterpret_cast<const uint8_t*>(content.data()), &n,
                              reinterpret_cast<uint8_t*>(packed->data()));
        packed->resize(n);
        entries_.push_back({std::move(path), std::move(mime), std::move(packed), content.size()});
    }
    // A page whose only content is `script`, run as the document loads.
    void add_script_page(const std::string& script) {
        add("/index.html", "text/html",
            R"(<!doctype html><html><head><meta charset="utf-8"><script src="t.js"></script></head><body></body></html>)");
        add("/t.js", "text/javascript", script);
    }
    // Rebuilt on every call, because growth of entries_ can move the path and mime strings the
    // records point to.
    std::span<const webview::EmbeddedAsset> span() {
        list_.clear();
        for (auto& e : entries_)
            list_.push_back({e.path.c_str(), e.mime.c_str(), reinterpret_cast<const unsigned char*>(e.packed->data()),
                             e.packed->size(), e.size});
        return list_;
    }

private:
    struct Entry {
        std::string path, mime;
        std::unique_ptr<std::string> packed;
        // Length before compression; the compressed length is packed->size().
        std::size_t size;
    };
    std::vector<Entry> entries_;
    std::vector<webview::EmbeddedAsset> list_;
};

}  // namespace vantor::testing
