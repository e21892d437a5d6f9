#include "sidecar/output_reader.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "core/thread.h"
#include "core/utf8.h"

namespace vantor::sidecar {

namespace {

// False when the line is not UTF-8: the stream ends there.
bool emit_line(std::string& line, bool had_line_feed, std::string_view stream, EventSink& sink) {
    if (!utf8::valid(line)) return false;
    if (had_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
    // nlohmann::json keeps members sorted by name.
    nlohmann::json payload = {{"line", line}, {"stream", stream}};
    (void)sink.emit(kRunnerEvent, payload.dump());
    return true;
}

}  // namespace

void pump_lines(const ReadFn& read, std::string_view stream, EventSink& sink) {
    auto buffer = std::make_unique<char[]>(kReadBufferSize);
    std::string line;
    for (;;) {
        auto r = read(std::span<char>(buffer.get(), kReadBufferSize));
        if (r.status == platform::ReadStatus::interrupted) continue;
        if (r.status == platform::ReadStatus::failed) return;
        if (r.status == platform::ReadStatus::end || r.bytes == 0) {
            if (!line.empty()) emit_line(line, false, stream, sink);
            return;
        }
        const char* p = buffer.get();
        std::size_t left = r.bytes;
        while (left > 0) {
            const void* lf = std::memchr(p, '\n', left);
            if (!lf) {
                line.append(p, left);
                break;
            }
            std::size_t n = static_cast<const char*>(lf) - p;
            line.append(p, n);
            if (!emit_line(line, true, stream, sink)) return;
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
    auto state = std::make_shared<State>(State{std::move(pipe), std::move(stream), std::move(sink), std::move(after)});
    auto started = spawn_thread([state] {
        pump_lines([&](std::span<char> into) { return state->pipe.read(into); }, state->stream, *state->sink);
        state->pipe.close();
        state->sink.reset();
        if (state->after) state->after();
    });
    if (!started) return fail(started.error());
    return {};
}

}  // namespace vantor::sidecar
