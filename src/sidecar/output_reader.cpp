#include "sidecar/output_reader.h"

#include <cstring>

#include "core/json.h"
#include "core/thread.h"
#include "core/utf8.h"

namespace vantor::sidecar {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// False when the text is not UTF-8: the stream ends there.
bool emit_text(std::string_view text, std::string_view stream, EventSink& sink) {
    if (!utf8::valid(text)) return false;
    // {"line":…,"stream":…}: members sorted by name. Written straight, not
    // through a JSON document: that was most of what a line cost the reader.
    std::string payload;
    payload.reserve(text.size() + stream.size() + 24);
    payload += "{\"line\":";
    append_json_string(payload, text);
    payload += ",\"stream\":";
    append_json_string(payload, stream);
    payload += '}';
    (void)sink.emit(kRunnerEvent, std::move(payload));
    return true;
}

// Where a piece of at most `max` bytes ends: before the character that would
// straddle the bound. A run of more continuation bytes than a character has
// is malformed anyway and fails the piece's own check. `rest` is longer
// than `max`.
std::size_t cut_point(std::string_view rest, std::size_t max) {
    std::size_t cut = max;
    for (int back = 0; back < 3 && cut > 0 && is_continuation(rest[cut]); ++back) --cut;
    return is_continuation(rest[cut]) || cut == 0 ? max : cut;
}

// Sends the front of `line` in pieces while more than `max` of its first
// `text` bytes are known to be text, keeping the rest for later.
bool emit_pieces(std::string& line, std::size_t text, std::size_t max, std::string_view stream, EventSink& sink) {
    std::size_t sent = 0;
    while (text - sent > max) {
        std::string_view rest = std::string_view(line).substr(sent);
        std::size_t n = cut_point(rest, max);
        if (!emit_text(rest.substr(0, n), stream, sink)) return false;
        sent += n;
    }
    line.erase(0, sent);
    return true;
}

}  // namespace

void pump_lines(const ReadFn& read, std::string_view stream, EventSink& sink, std::size_t max_line) {
    auto buffer = std::make_unique<char[]>(kReadBufferSize);
    std::string line;
    for (;;) {
        auto r = read(std::span<char>(buffer.get(), kReadBufferSize));
        if (r.status == platform::ReadStatus::interrupted) continue;
        if (r.status == platform::ReadStatus::failed) return;
        if (r.status == platform::ReadStatus::end || r.bytes == 0) {
            // Without a line feed a carriage return at the end is text.
            if (!line.empty() && emit_pieces(line, line.size(), max_line, stream, sink)) emit_text(line, stream, sink);
            return;
        }
        const char* p = buffer.get();
        std::size_t left = r.bytes;
        while (left > 0) {
            const void* lf = std::memchr(p, '\n', left);
            if (!lf) {
                line.append(p, left);
                // A carriage return last may yet turn out to end the line.
                std::size_t text = line.size() - (line.back() == '\r' ? 1 : 0);
                if (!emit_pieces(line, text, max_line, stream, sink)) return;
                break;
            }
            std::size_t n = static_cast<const char*>(lf) - p;
            line.append(p, n);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!emit_pieces(line, line.size(), max_line, stream, sink) || !emit_text(line, stream, sink)) return;
            line.clear();
            p += n + 1;
            left -= n + 1;
        }
    }
}

Status start_output_reader(platform::PipeReadEnd pipe, std::string stream, std::shared_ptr<EventSink> sink,
                           std::function<void()> after) {
    struct State {
        platform::PipeReadEnd pipe;
        std::string stream;
        std::shared_ptr<EventSink> sink;
        std::function<void()> after;
    };
    // Runs however the loop ends, a throw (say, out of memory) included, so
    // that `after` (the reaping of the worker) is never skipped.
    struct Finish {
        State& s;
        ~Finish() {
            s.pipe.close();
            s.sink.reset();
            if (auto after = std::move(s.after)) after();
        }
    };
    auto state = std::make_shared<State>(State{std::move(pipe), std::move(stream), std::move(sink), std::move(after)});
    auto started = spawn_thread([state] {
        Finish finish{*state};
        pump_lines([&](std::span<char> into) { return state->pipe.read(into); }, state->stream, *state->sink);
    });
    if (!started) return fail(started.error());
    return {};
}

}  // namespace vantor::sidecar
