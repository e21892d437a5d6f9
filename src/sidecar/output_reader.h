#pragma once
// Turns one output pipe of a worker into "vantor://runner" events, one per line.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/result.h"
#include "platform/worker_process.h"

namespace vantor::sidecar {

inline constexpr std::string_view kRunnerEvent = "vantor://runner";
inline constexpr std::size_t kReadBufferSize = 8192;
// Longest text one event carries. A longer line arrives as consecutive events
// of at most this many bytes each, cut between characters, so an endless
// line costs bounded memory.
inline constexpr std::size_t kMaxLineBytes = 1u << 20;

using ReadFn = std::function<platform::ReadOutcome(std::span<char>)>;

// The reader loop: reads until the end of the stream, a read error or a line
// that is not UTF-8, emitting each line (or piece of a line longer than
// `max_line`) as {"line":…,"stream":…}. emit may block while the page catches
// up; the loop then waits, and so does the worker on its full pipe, so
// nothing piles up here and nothing is lost. A long line found not to be
// UTF-8 part-way has had its earlier pieces delivered already.
void pump_lines(const ReadFn& read, std::string_view stream, EventSink& sink, std::size_t max_line = kMaxLineBytes);

// Starts a detached thread running the loop over `pipe`; the thread closes the
// pipe and drops `sink` when it ends, then runs `after` (if any), also when
// the loop ended by a throw.
Status start_output_reader(platform::PipeReadEnd pipe, std::string stream, std::shared_ptr<EventSink> sink,
                           std::function<void()> after = {});

}  // namespace vantor::sidecar
