// Output of a real Node worker reaching the event sink.
#include <gtest/gtest.h>

#include <string>

#include "sidecar/launcher.h"
#include "sidecar/output_reader.h"
#include "sidecar/support/sinks.h"

namespace vantor::sidecar {
namespace {

using testing::readers_done;

AppRootSource fixture_root() { return AppRootSource{std::string(VANTOR_FIXTURES_DIR "/approot"), std::nullopt}; }

// The worker's api string separates its fields with colons, so raw bytes travel as hex: "b\n"
// becomes "620a", and CR, LF or a colon in the data cannot disturb the fields. Iterating as
// unsigned char keeps bytes from 0x80 up from giving a negative index into digits.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

struct Streamed {
    std::vector<std::string> out, err;
    std::vector<testing::RecordedEvent> events;
};

// Starts one worker and returns what its two readers emitted. The lists are read after
// readers_done has seen this function's own reference as the last one left, so nothing can still
// be added to them. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
Streamed run_worker(const std::string& api) {
    SidecarRegistry registry;
    auto sink = std::make_shared<testing::RecordingSink>();
    auto pid = start_sidecar(registry, sink, "worker", api, fixture_root());
    EXPECT_TRUE(pid) << (pid ? "" : pid.error());
    EXPECT_TRUE(readers_done(sink)) << "readers did not end";
    return {sink->lines("out"), sink->lines("err"), sink->events()};
}

TEST(Streaming, LinesOfBothStreamsAsTheWorkerWroteThem) {
    struct Case {
        const char* what;
        std::string api;
        std::vector<std::string> out, err;
    };
    const std::string long_line(20000, 'L');
    // A CR counts as part of the line end when LF follows it directly, so "a\r\nb\n" gives "a" and
    // "b", while "end\r" at the end of output keeps its CR. A last line without LF is still
    // delivered.
    const Case cases[] = {
        {"CRLF", "fixture:raw:" + hex("a\r\nb\n"), {"a", "b"}, {}},
        {"no final line feed", "fixture:raw:" + hex("x\ny"), {"x", "y"}, {}},
        {"two line feeds", "fixture:raw:" + hex("\n\n"), {"", ""}, {}},
        {"a 20000-byte line", "fixture:raw:" + hex(long_line + "\n"), {long_line}, {}},
        {"carriage return mid-line and at the very end", "fixture:raw:" + hex("a\rb\nend\r"), {"a\rb", "end\r"}, {}},
        {"both streams at once", "fixture:raw:" + hex("o\n") + ":" + hex("e1\ne2"), {"o"}, {"e1", "e2"}},
        {"invalid UTF-8 ends only its own stream", "fixture:split-streams", {"o1", "o2", "o3"}, {"e1"}},
    };
    for (const auto& c : cases) {
        auto got = run_worker(c.api);
        EXPECT_EQ(got.out, c.out) << c.what;
        EXPECT_EQ(got.err, c.err) << c.what;
        for (const auto& e : got.events) EXPECT_EQ(e.event, "vantor://runner") << c.what;
    }
}

// The real bound on a line that never ends: pieces of 1 MiB, every byte kept.
TEST(Streaming, EndlessLineArrivesInPiecesOfTheBound) {
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> pieces;
    };
    // A line of exactly the bound arrives as one piece with no empty piece after it; two and a
    // half times the bound gives two full pieces and a half one.
    const Case cases[] = {
        {kMaxLineBytes, {kMaxLineBytes}},
        {kMaxLineBytes * 2 + kMaxLineBytes / 2, {kMaxLineBytes, kMaxLineBytes, kMaxLineBytes / 2}},
    };
    for (const auto& c : cases) {
        auto got = run_worker("fixture:endless:" + std::to_string(c.bytes));
        std::vector<std::size_t> sizes;
        for (const auto& l : got.out) {
            sizes.push_back(l.size());
            // Matching sizes alone would not show damaged content; together with this check that
            // nothing but 'x' arrived, they account for every byte.
            EXPECT_EQ(l.find_first_not_of('x'), std::string::npos);
        }
        EXPECT_EQ(sizes, c.pieces) << c.bytes;
        EXPECT_EQ(got.err, std::vector<std::string>{"endless-done"});
    }
}

// A page that falls behind holds the readers, and through the full pipe the
// worker: nothing piles up in between, and every line arrives once it catches up.
TEST(Streaming, SlowPageHoldsTheWorkerBackAndLosesNothing) {
    constexpr int kLines = 3000;
    constexpr int kWidth = 1000;  // 3 MB, far beyond what the pipe and the reader can hold
    SidecarRegistry registry;
    auto sink = std::make_shared<testing::GatedSink>();
    auto pid = start_sidecar(registry, sink, "worker",
                             "fixture:flood:" + std::to_string(kLines) + ":" + std::to_string(kWidth), fixture_root());
    ASSERT_TRUE(pid) << pid.error();

    // One waiting emit means the "out" reader is stuck on its first line. The gate blocks before
    // the event is recorded, which is why the "out" list is still empty below.
    ASSERT_TRUE(testing::eventually([&] { return sink->waiting() == 1; }));
    // While the page is stuck, the worker cannot finish writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The gate lets "err" events pass, so the worker's "flood-done" would show up here if it had
    // already written everything.
    EXPECT_TRUE(sink->lines("err").empty()) << "the worker got all its output out while nobody read it";
    EXPECT_TRUE(sink->lines("out").empty());

    // The gate stays open from here on, so the remaining lines pass without waiting.
    sink->open();
    ASSERT_TRUE(readers_done(sink));
    auto out = sink->lines("out");
    ASSERT_EQ(out.size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(out[i].size(), static_cast<std::size_t>(kWidth));
        // Each line begins with its own index in ten characters; comparing it with the position
        // catches lost, repeated and swapped lines.
        ASSERT_EQ(std::stoi(out[i].substr(0, 10)), i) << "out of order";
    }
    EXPECT_EQ(sink->lines("err"), std::vector<std::string>{"flood-done"});
}

}  // namespace
}  // namespace vantor::sidecar
