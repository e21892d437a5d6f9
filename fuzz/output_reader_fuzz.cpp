// The worker output reader fed arbitrary byte streams, cut into reads of
// arbitrary sizes with interrupted reads in between, ending either at the end
// of the pipe or with a read error. The events must be exactly those of a
// plain reference reading of the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "sidecar/output_reader.h"
#include "support/oracles.h"

using namespace vantor;

namespace {

class CheckingSink : public EventSink {
public:
    bool emit(std::string_view event, std::string payload) override {
        FUZZ_CHECK(event == "vantor://runner");
        auto j = nlohmann::json::parse(payload, nullptr, false);
        FUZZ_CHECK(!j.is_discarded() && j.is_object() && j.size() == 2);
        FUZZ_CHECK(j["line"].is_string() && j["stream"] == "err");
        FUZZ_CHECK(payload.rfind("{\"line\":", 0) == 0);
        lines.push_back(j["line"].get<std::string>());
        // Every other emit fails, as when the page is closing: reading goes on.
        return lines.size() % 2 == 0;
    }
    std::vector<std::string> lines;
};

std::vector<std::string> reference_lines(std::string_view s, bool ends_with_error) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t nl = s.find('\n', pos);
        if (nl == std::string_view::npos) {
            std::string_view rest = s.substr(pos);
            if (!ends_with_error && !rest.empty() && fuzz::utf8_well_formed(rest)) out.emplace_back(rest);
            return out;
        }
        std::string_view line = s.substr(pos, nl - pos);
        if (!fuzz::utf8_well_formed(line)) return out;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        pos = nl + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Four control bytes: the read-size generator's seed and how the stream ends.
    std::uint32_t state = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t(data[3]) << 24;
    bool ends_with_error = (data[0] & 1) != 0;
    std::string_view stream(reinterpret_cast<const char*>(data) + 4, size - 4);

    std::size_t at = 0;
    bool error_given = false;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    sidecar::ReadFn read = [&](std::span<char> into) -> platform::ReadOutcome {
        FUZZ_CHECK(!error_given);  // nothing is read after a read error
        FUZZ_CHECK(into.size() == sidecar::kReadBufferSize);
        if (next() % 5 == 0) return {platform::ReadStatus::interrupted, 0};
        if (at == stream.size()) {
            if (ends_with_error) {
                error_given = true;
                return {platform::ReadStatus::failed, 0};
            }
            return {platform::ReadStatus::end, 0};
        }
        // Mostly small reads, sometimes whole buffers, so that lines cross
        // read boundaries and code points are split between reads.
        std::size_t want = next() % 4 == 0 ? into.size() : 1 + next() % 16;
        std::size_t n = std::min({want, into.size(), stream.size() - at});
        std::memcpy(into.data(), stream.data() + at, n);
        at += n;
        return {platform::ReadStatus::data, n};
    };

    CheckingSink sink;
    sidecar::pump_lines(read, "err", sink);
    FUZZ_CHECK(sink.lines == reference_lines(stream, ends_with_error));
    return 0;
}
