// The reader loop over scripted reads: how it copes with what real pipes do
// between the bytes (short reads, interruptions, errors).
#include "sidecar/output_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "sidecar/support/sinks.h"

namespace vantor::sidecar {
namespace {

using platform::ReadOutcome;
using platform::ReadStatus;

// One scripted read. The bytes count only when the status is data; other statuses report zero
// bytes.
struct Step {
    ReadStatus status;
    std::string bytes;
};

// Turns a list of steps into a read function that hands out one step per call. The lambda owns its
// copy of the steps and consumes it, hence mutable. Once the list is empty every call reports the
// end, so a script needs no closing step.
ReadFn scripted(std::deque<Step> steps) {
    return [steps = std::move(steps)](std::span<char> into) mutable -> ReadOutcome {
        if (steps.empty()) return {ReadStatus::end, 0};
        Step s = steps.front();
        steps.pop_front();
        if (s.status != ReadStatus::data) return {s.status, 0};
        // A step has to fit the span the reader offers. That is why the case of a line longer than
        // one buffer uses a step of kReadBufferSize bytes and then one of 10.
        EXPECT_LE(s.bytes.size(), into.size());
        std::memcpy(into.data(), s.bytes.data(), s.bytes.size());
        return {ReadStatus::data, s.bytes.size()};
    };
}

Step data(std::string s) { return {ReadStatus::data, std::move(s)}; }

TEST(OutputReader, LinesSurviveHowTheBytesArrive) {
    struct Case {
        const char* what;
        std::deque<Step> steps;
        std::vector<std::string> lines;
    };
    const std::string e_acute = "\xc3\xa9";
    // In "a\r\r\n\r\n" the first line loses just the CR next to its LF and stays "a\r"; the second
    // is empty but still counts as a line. After a failed read the pending "b" is dropped and the
    // later "c\n" is never asked for, whereas a plain end of output delivers its unfinished line,
    // as "c" shows in the interrupted case.
    Case cases[] = {
        {"CR and LF in different reads", {data("a\r"), data("\nb\n")}, {"a", "b"}},
        {"interrupted reads are retried", {data("a"), {ReadStatus::interrupted, ""}, data("b\n"),
                                           {ReadStatus::interrupted, ""}, data("c")}, {"ab", "c"}},
        {"a character split across reads", {data("caf" + e_acute.substr(0, 1)), data(e_acute.substr(1) + "\n")},
         {"caf" + e_acute}},
        {"a read error ends the stream, the unfinished line with it", {data("a\nb"), {ReadStatus::failed, ""},
                                                                      data("c\n")}, {"a"}},
        {"only CR before LF is removed, once", {data("a\r\r\n\r\n")}, {"a\r", ""}},
        {"nothing at all", {}, {}},
        {"a line longer than one buffer", {data(std::string(kReadBufferSize, 'x')), data(std::string(10, 'y'))},
         {std::string(kReadBufferSize, 'x') + std::string(10, 'y')}},
    };
    for (auto& c : cases) {
        testing::RecordingSink sink;
        // Runs on the test's own thread and returns when the script is used up, so the lines can
        // be read straight away.
        pump_lines(scripted(c.steps), "err", sink);
        EXPECT_EQ(sink.lines("err"), c.lines) << c.what;
    }
}

// With a bound of 4 bytes: what is at most the bound arrives whole; a longer
// line comes in pieces that never split a character, and the line's end
// (CRLF, end of output) is judged on the whole line.
TEST(OutputReader, LongLinesArriveInBoundedPiecesNothingLost) {
    struct Case {
        const char* what;
        std::deque<Step> steps;
        std::vector<std::string> lines;
    };
    const std::string e_acute = "\xc3\xa9", smile = "\xf0\x9f\x98\x80";
    // A piece is cut at 4 bytes or earlier if the cut would fall inside a character: in "abc" plus
    // a two-byte character the fifth byte belongs to that character, so the pieces are 3 and 2
    // bytes. A CR right after a full piece must be held until the next byte is known: LF makes it
    // part of the line end, anything else makes it text. The literal "\xff" "e" is in two parts
    // because a hex escape would otherwise take the "e" as another digit.
    Case cases[] = {
        {"exactly the bound", {data("abcd\nef\n")}, {"abcd", "ef"}},
        {"one byte over", {data("abcde\n")}, {"abcd", "e"}},
        {"the bound and CRLF", {data("abcd\r\n")}, {"abcd"}},
        {"the bound and CRLF, CR and LF in different reads", {data("abcd\r"), data("\n")}, {"abcd"}},
        {"a CR past the bound that is text", {data("abcd\r"), data("x\n")}, {"abcd", "\rx"}},
        {"a CR past the bound at the end of output", {data("abcd\r")}, {"abcd", "\r"}},
        {"many pieces across reads, no line feed", {data("ab"), data("cdefg"), data("hij")}, {"abcd", "efgh", "ij"}},
        {"a character straddling the bound moves whole", {data("abc" + e_acute + "\n")}, {"abc", e_acute}},
        {"a four-byte character", {data("a" + smile + "b\n")}, {"a", smile, "b"}},
        {"invalid UTF-8 in a later piece ends the stream there", {data("abcd\xff" "e\nz\n")}, {"abcd"}},
    };
    for (auto& c : cases) {
        testing::RecordingSink sink;
        // The last argument replaces the default bound, so a few bytes are enough to reach every
        // cut.
        pump_lines(scripted(c.steps), "out", sink, 4);
        EXPECT_EQ(sink.lines("out"), c.lines) << c.what;
    }
}

TEST(OutputReader, PayloadIsTheSortedTwoKeyObject) {
    testing::RecordingSink sink;
    pump_lines(scripted({data("say \"hi\"\t\n")}), "out", sink);
    auto events = sink.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "vantor://runner");
    // The keys stand in alphabetical order without spaces, and the quotes and the tab inside the
    // line are escaped.
    EXPECT_EQ(events[0].payload, R"({"line":"say \"hi\"\t","stream":"out"})");
}

// The reader writes the payload itself: byte for byte what the JSON library
// writes for the same object, whatever the line holds.
TEST(OutputReader, PayloadIsWhatTheJsonLibraryWrites) {
    std::string every_control;
    // Collects the 29 control characters from 0x01 to 0x1f other than LF and CR. LF would end the
    // line early; CR has an entry of its own below.
    for (char c = 1; c < 0x20; ++c)
        if (c != '\n' && c != '\r') every_control += c;
    const std::string lines[] = {
        "",
        "plain",
        "quote \" backslash \\ slash / end\\",
        every_control,
        "\r in the middle\rof a line",
        "del \x7f",
        "\xe4\xb8\xa4 \xf0\x9f\x98\x80 \xe2\x80\xa8 \xe2\x80\xa9",
        "\\u0041 is not an escape here",
    };
    for (const auto& line : lines) {
        testing::RecordingSink sink;
        pump_lines(scripted({data(line + "\n")}), "err", sink);
        auto events = sink.events();
        ASSERT_EQ(events.size(), 1u) << line;
        // The library's default object type keeps keys sorted, so its dump puts "line" before
        // "stream" whatever the order here.
        EXPECT_EQ(events[0].payload, nlohmann::json({{"line", line}, {"stream", "err"}}).dump()) << line;
        // The sink parsed this value back out of the payload, so the escaping is also shown to be
        // reversible.
        EXPECT_EQ(events[0].line, line);
    }
}

}  // namespace
}  // namespace vantor::sidecar
