// The bridge's wire format, host side: frames, replies, batches, numbered
// posts and acknowledgements, read and written without an engine.
#include "webview/bridge_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vantor::webview;

namespace {

TEST(BridgeProtocol, DecimalBeforeColon) {
    struct Case {
        std::string text;
        std::size_t max_digits;
        std::optional<std::uint64_t> value;
        std::string rest;
    };
    // The digit limit is what keeps the number in range. With 9, 123456789 passes and a tenth
    // digit is refused. With 19, even nineteen nines stay below the 64-bit maximum of
    // 18446744073709551615, while twenty would overflow. Only the first colon splits, so "12:a:b"
    // leaves "a:b".
    const Case cases[] = {
        {"4:echo", 9, 4, "echo"},
        {"0:", 9, 0, ""},
        {"12:a:b", 9, 12, "a:b"},
        {"123456789:x", 9, 123456789, "x"},
        {"1234567890:x", 9, std::nullopt, ""},
        {"9999999999999999999:t", 19, 9999999999999999999ull, "t"},
        {"99999999999999999999:t", 19, std::nullopt, ""},
        {"", 9, std::nullopt, ""},
        {"4", 9, std::nullopt, ""},
        {":echo", 9, std::nullopt, ""},
        {"4a:echo", 9, std::nullopt, ""},
        {"-4:echo", 9, std::nullopt, ""},
        {" 4:echo", 9, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto got = split_decimal_prefix(c.text, c.max_digits);
        // Comparing presence first makes it sound to read both optionals below; a refused case has
        // nothing more to compare.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->value, *c.value) << c.text;
        EXPECT_EQ(got->rest, c.rest) << c.text;
    }
}

TEST(BridgeProtocol, CallFrames) {
    struct Case {
        std::string after_token;
        bool framed;
        std::string name, args;
    };
    // The number gives the length of the name, and whatever follows the name is the arguments,
    // taken as they are. "4:echo" therefore has empty arguments, while "5:echo" promises five
    // bytes where four remain and is refused.
    const Case cases[] = {
        {"4:echo{}", true, "echo", "{}"},
        {"4:echo", true, "echo", ""},
        {"0:{}", true, "", "{}"},
        {"7:get_env{\"a\":[1,\"两\"]}", true, "get_env", "{\"a\":[1,\"两\"]}"},
        {"3:两{}", true, "两", "{}"},  // the length counts bytes
        {"5:echo", false, "", ""},
        {"echo{}", false, "", ""},
        {":echo{}", false, "", ""},
        {"1000000000:x", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        auto got = parse_call_frame(c.after_token);
        ASSERT_EQ(got.has_value(), c.framed) << c.after_token;
        if (!got) continue;
        EXPECT_EQ(got->name, c.name) << c.after_token;
        EXPECT_EQ(got->args, c.args) << c.after_token;
    }
    // What is written reads back, the token taken off first.
    const std::string frame = encode_call_frame("tok", "open_external", "{\"url\":\"x:1\"}");
    // The 13 is the byte length of "open_external". The colon inside the arguments does no harm,
    // because the name is cut by length.
    EXPECT_EQ(frame, "tok13:open_external{\"url\":\"x:1\"}");
    auto back = parse_call_frame(std::string_view(frame).substr(3));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "open_external");
    EXPECT_EQ(back->args, "{\"url\":\"x:1\"}");
}

TEST(BridgeProtocol, Replies) {
    // The first character tells the outcome, 1 for success and 0 for an error. A result follows it
    // unchanged, so an empty one leaves just "1".
    EXPECT_EQ(reply_ok("{\"a\":1}"), "1{\"a\":1}");
    EXPECT_EQ(reply_ok(""), "1");
    // An error is plain text, so it is written as a JSON string, with its quotes and line breaks
    // escaped.
    EXPECT_EQ(reply_error("拒绝：无法识别的调用"), "0\"拒绝：无法识别的调用\"");
    EXPECT_EQ(reply_error("a \"b\"\n"), "0\"a \\\"b\\\"\\n\"");
}

TEST(BridgeProtocol, EventBatches) {
    struct Case {
        std::vector<std::string> batch;
        std::string json;
    };
    // The batch is a flat list of name, payload, name, payload. Neighbours with the same name
    // share one list, which saves repeating the name. A last name without a payload is dropped.
    // Payloads go in as JSON text, but names are escaped, U+2028 included.
    const Case cases[] = {
        {{}, "[]"},
        {{"tick", "1"}, "[\"tick\",[1]]"},
        {{"tick", "1", "tick", "{\"i\":2}"}, "[\"tick\",[1,{\"i\":2}]]"},
        // A name between keeps its place: runs share a list, not names.
        {{"a", "1", "b", "2", "a", "3"}, "[\"a\",[1],\"b\",[2],\"a\",[3]]"},
        {{"a", "1", "dangling"}, "[\"a\",[1]]"},
        {{"q\"\xE2\x80\xA8", "null"}, "[\"q\\\"\\u2028\",[null]]"},
    };
    for (const auto& c : cases) EXPECT_EQ(event_batch_json(c.batch), c.json) << c.json;
    EXPECT_EQ(events_message_json({"a", "1", "a", "2"}, 7), "{\"events\":[\"a\",[1,2]],\"seq\":7}");
}

TEST(BridgeProtocol, NumberedPosts) {
    struct Case {
        std::string message;
        std::optional<unsigned long> id;
        std::string call;
    };
    // The text after the first colon is the call, token and all. Nine digits at most keep the id
    // below 999999999 + 1, which fits even a 32-bit unsigned long. An acknowledgement starts with
    // a letter, so it is not taken for a numbered post.
    const Case cases[] = {
        {"7:tok4:echo{}", 7, "tok4:echo{}"},
        {"0:", 0, ""},
        {"123456789:x", 123456789, "x"},
        {"1234567890:x", std::nullopt, ""},
        {"ack:1:tok", std::nullopt, ""},
        {"x:1", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto got = parse_numbered_post(c.message);
        ASSERT_EQ(got.has_value(), c.id.has_value()) << c.message;
        if (!got) continue;
        EXPECT_EQ(got->id, *c.id) << c.message;
        EXPECT_EQ(got->call, c.call) << c.message;
    }
    // The reply already holds a JSON string, so its quotes are escaped a second time here.
    EXPECT_EQ(numbered_answer_json(5, "0\"不\""), "{\"id\":5,\"reply\":\"0\\\"不\\\"\"}");
}

TEST(BridgeProtocol, Acknowledgements) {
    struct Case {
        std::string message, token;
        std::optional<std::uint64_t> seq;
    };
    // The token has to match to its end: "tokx" and "to" both fail against "tok". An empty
    // expected token refuses everything, even the message whose own token is empty, so a missing
    // token cannot match by accident. Twenty nines do not fit in 64 bits and are refused too.
    const Case cases[] = {
        {"ack:3:tok", "tok", 3},
        {"ack:18446744073:tok", "tok", 18446744073ull},
        {"ack:3:tok", "", std::nullopt},
        {"ack:3:", "", std::nullopt},
        {"ack:3:tokx", "tok", std::nullopt},
        {"ack:3:to", "tok", std::nullopt},
        {"ack::tok", "tok", std::nullopt},
        {"ack:3", "tok", std::nullopt},
        {"ack:x:tok", "tok", std::nullopt},
        {"ack:99999999999999999999:tok", "tok", std::nullopt},
        {"3:tok", "tok", std::nullopt},
        {"ACK:3:tok", "tok", std::nullopt},
    };
    // Two empty optionals compare equal, so this one check covers accepted and refused messages
    // alike.
    for (const auto& c : cases) EXPECT_EQ(parse_events_ack(c.message, c.token), c.seq) << c.message;
    // This looks at the start of the message alone: "ack:" passes although it carries neither
    // number nor token.
    EXPECT_TRUE(is_events_ack("ack:"));
    EXPECT_FALSE(is_events_ack("7:ack:"));
}

}  // namespace
