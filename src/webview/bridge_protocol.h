#pragma once
// The bridge's wire format, host side: what the page's script posts, what the
// shell answers, and how events travel. The script that speaks the page side
// is bridge_script.cpp; a backend only carries these texts.
//
//   call       TOKEN + decimal length of the name + ":" + name + JSON(args)
//   reply      "1" + JSON(result), or "0" + JSON(error text)
//   batch      ["name", [payload, ...], "name", [payload, ...], ...]
//
// Engines whose posts have no reply (WebView2) number them instead:
//   post       decimal id + ":" + call
//   answer     {"id": id, "reply": reply}, a web message of data
//   events     {"events": batch, "seq": n}, a web message of data
//   ack        "ack:" + decimal n + ":" + TOKEN, once the page's listeners ran
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::webview {

// "DIGITS:rest" with 1 to max_digits decimal digits: the number and the rest.
struct DecimalPrefix {
    std::uint64_t value;
    std::string_view rest;
};
std::optional<DecimalPrefix> split_decimal_prefix(std::string_view text, std::size_t max_digits);

// A call frame with the token already taken off its front.
struct CallFrame {
    std::string_view name;
    std::string_view args;  // JSON text, not yet parsed
};
std::optional<CallFrame> parse_call_frame(std::string_view after_token);
std::string encode_call_frame(std::string_view token, std::string_view name, std::string_view args_json);

std::string reply_ok(std::string_view result_json);
std::string reply_error(std::string_view text);

// A batch of events as the page's delivery function takes it, one JSON text,
// consecutive events of one name sharing a list. `batch` is name, payload
// JSON, name, payload JSON, ... as the event hub hands it over (payloads
// already JSON text).
std::string event_batch_json(const std::vector<std::string>& batch);

// Numbered posts (engines without a reply to a post).
struct NumberedPost {
    unsigned long id;
    std::string_view call;
};
std::optional<NumberedPost> parse_numbered_post(std::string_view message);
std::string numbered_answer_json(unsigned long id, std::string_view reply);
std::string events_message_json(const std::vector<std::string>& batch, std::uint64_t seq);

inline constexpr std::string_view kAckPrefix = "ack:";
bool is_events_ack(std::string_view message);
// The acknowledged batch number when `message` is an ack carrying `token`.
std::optional<std::uint64_t> parse_events_ack(std::string_view message, std::string_view token);

}  // namespace vantor::webview
