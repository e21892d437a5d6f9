#pragma once
// A plain HTTP(S) GET that streams its body, for the updater: the page does
// every other request itself. Bounded waits, so a server that stops answering
// ends the call with an error instead of holding it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"

namespace vantor::platform {

struct HttpGet {
    std::string url;                          // http: or https:
    std::optional<std::uint64_t> range_from;  // asks for the bytes from there on
    std::chrono::seconds connect_timeout{15};
    std::chrono::seconds idle_timeout{30};    // no byte for this long ends the call
};

struct HttpHead {
    int status = 0;
    std::optional<std::uint64_t> content_length;
    std::optional<std::uint64_t> range_start;  // from Content-Range, on 206
};

// on_head runs once, before any body byte; on_data for each piece. Either
// returning false stops the transfer and the call answers `stopped`.
struct HttpOutcome {
    HttpHead head;
    bool stopped = false;
};
Result<HttpOutcome> http_get(const HttpGet& request, const std::function<bool(const HttpHead&)>& on_head,
                             const std::function<bool(std::span<const std::uint8_t>)>& on_data);

}  // namespace vantor::platform
