// The worker output reader fed arbitrary byte streams, cut into reads of
// arbitrary sizes with interrupted reads in between, ending either at the end
// of the pipe or with a read error. The events must be exactly those of a
// plain reference reading of the same bytes, long lines cut into pieces.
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

// Byte length of the character starting at s[i] in well-formed text.
std::size_t char_length(unsigned char b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

// A well-formed line cut into the longest pieces of at most `bound` bytes
// that end between characters, while more than `bound` bytes of it are
// `known` to be text (the rest is kept back, as when the stream fails).
std::vector<std::string> pieces(std::string_view text, std::size_t bound, bool whole) {
    std::vector<std::string> out;
    std::size_t start = 0;
    auto known = [&] { return text.size() - start - (!whole && !text.empty() && text.back() == '\r' ? 1 : 0); };
    while (known() > bound) {
        std::size_t end = start;
        while (end + char_length(text[end]) - start <= bound) end += char_length(text[end]);
        out.emplace_back(text.substr(start, end - start));
        start = end;
    }
    if (whole) out.emplace_back(text.substr(start));
    return out;
}

// What the reader must have sent: the events so far match `expected`, then
// (when `broken`) a well-formed prefix of the broken line in pieces, then nothing.
class Reference {
public:
    Reference(const std::vector<std::string>& got, std::size_t bound) : got_(got), bound_(bound) {}
    // False once nothing more may follow.
    bool line(std::string_view text, bool whole) {
        if (!fuzz::utf8_well_formed(text)) {
            std::string sent;
            if (text.size() > bound_) {
                for (; at_ < got_.size(); ++at_) {
                    FUZZ_CHECK(got_[at_].size() <= bound_ && fuzz::utf8_well_formed(got_[at_]));
                    sent += got_[at_];
                }
            }
            FUZZ_CHECK(at_ == got_.size());
            FUZZ_CHECK(sent.size() < text.size() && text.substr(0, sent.size()) == sent);
            return false;
        }
        for (auto& p : pieces(text, bound_, whole)) {
            FUZZ_CHECK(at_ < got_.size() && got_[at_] == p);
            ++at_;
        }
        return true;
    }
    void done() { FUZZ_CHECK(at_ == got_.size()); }

private:
    const std::vector<std::string>& got_;
    std::size_t bound_;
    std::size_t at_ = 0;
};

void check(std::string_view s, bool ends_with_error, std::size_t bound, const std::vector<std::string>& got) {
    Reference ref(got, bound);
    std::size_t pos = 0;
    for (;;) {
        std::size_t nl = s.find('\n', pos);
        if (nl == std::string_view::npos) {
            std::string_view rest = s.substr(pos);
            if (!rest.empty() && !ref.line(rest, !ends_with_error)) return;
            return ref.done();
        }
        std::string_view line = s.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!ref.line(line, true)) return;
        pos = nl + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    // Five control bytes: the read-size generator's seed, how the stream ends
    // and the longest text of one event (mostly tiny, so that lines are cut).
    std::uint32_t state = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t(data[3]) << 24;
    bool ends_with_error = (data[0] & 1) != 0;
    std::string_view stream(reinterpret_cast<const char*>(data) + 5, size - 5);
    // Not so small that a long input makes thousands of events: each costs a
    // JSON round trip, and the fuzzer would crawl.
    std::size_t bound = data[4] & 0x80 ? sidecar::kMaxLineBytes : std::max<std::size_t>(4 + data[4] % 29, stream.size() / 32);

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
    sidecar::pump_lines(read, "err", sink, bound);
    check(stream, ends_with_error, bound, sink.lines);
    return 0;
}
