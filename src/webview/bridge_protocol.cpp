/*
 * Turns calls, replies and event batches into the texts the bridge carries, and takes incoming
 * texts apart again. Call frames, numbered posts and acks share split_decimal_prefix for their
 * leading number, and malformed input yields nullopt. The parsed names, arguments and calls are
 * views into the caller's message, so that text must outlive them.
 */
#include "webview/bridge_protocol.h"

#include "core/json.h"
#include "webview/js_string.h"

namespace vantor::webview {

namespace {

// Enough for an id; the name length of a frame is bounded tighter.
constexpr std::size_t kMaxCallDigits = 9;
// Nineteen nines still fit in 64 bits, so a number of this length cannot overflow the sum.
constexpr std::size_t kMaxSeqDigits = 19;

}  // namespace

// The colon's position is also the digit count: "12:ab" gives 12 and "ab", while ":ab" and "1x:ab"
// give nothing.
std::optional<DecimalPrefix> split_decimal_prefix(std::string_view text, std::size_t max_digits) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > max_digits) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return DecimalPrefix{value, text.substr(colon + 1)};
}

// "4:ping{}" yields name "ping" and args "{}". A length beyond what is left is refused, so substr
// stays in range.
std::optional<CallFrame> parse_call_frame(std::string_view after_token) {
    auto length = split_decimal_prefix(after_token, kMaxCallDigits);
    if (!length || length->value > length->rest.size()) return std::nullopt;
    const auto n = static_cast<std::size_t>(length->value);
    return CallFrame{length->rest.substr(0, n), length->rest.substr(n)};
}

std::string encode_call_frame(std::string_view token, std::string_view name, std::string_view args_json) {
    std::string frame(token);
    frame += std::to_string(name.size());
    frame += ':';
    frame += name;
    frame += args_json;
    return frame;
}

std::string reply_ok(std::string_view result_json) {
    std::string r = "1";
    r += result_json;
    return r;
}

// Appended, not "0" + …: GCC 12 warns (falsely) on that form.
std::string reply_error(std::string_view text) {
    std::string r = "0";
    r += to_compact(Json(std::string(text)));
    return r;
}

// a,1,a,2,b,3 becomes ["a",[1,2],"b",[3]]: a changed name closes the open list and starts another,
// an equal one adds a comma. An empty batch gives [], and a last name without payload is left out.
std::string event_batch_json(const std::vector<std::string>& batch) {
    std::size_t total = 2;
    for (const auto& s : batch) total += s.size() + 4;
    std::string out;
    out.reserve(total);
    out += '[';
    for (std::size_t i = 0; i + 1 < batch.size(); i += 2) {
        if (i == 0 || batch[i] != batch[i - 2]) {
            if (i > 0) out += "],";
            append_js_string(out, batch[i]);
            out += ",[";
        } else {
            out += ',';
        }
        out += batch[i + 1];
    }
    if (batch.size() >= 2) out += ']';
    out += ']';
    return out;
}

std::optional<NumberedPost> parse_numbered_post(std::string_view message) {
    auto id = split_decimal_prefix(message, kMaxCallDigits);
    if (!id) return std::nullopt;
    return NumberedPost{static_cast<unsigned long>(id->value), id->rest};
}

std::string numbered_answer_json(unsigned long id, std::string_view reply) {
    Json message = {{"id", id}, {"reply", std::string(reply)}};
    return to_compact(message);
}

std::string events_message_json(const std::vector<std::string>& batch, std::uint64_t seq) {
    // The batch is JSON already: the message's data is the batch itself.
    return "{\"events\":" + event_batch_json(batch) + ",\"seq\":" + std::to_string(seq) + "}";
}

bool is_events_ack(std::string_view message) { return message.starts_with(kAckPrefix); }

// The rest must equal the whole token. An empty token is refused first, or "ack:5:" would match
// it.
std::optional<std::uint64_t> parse_events_ack(std::string_view message, std::string_view token) {
    if (!is_events_ack(message) || token.empty()) return std::nullopt;
    auto seq = split_decimal_prefix(message.substr(kAckPrefix.size()), kMaxSeqDigits);
    if (!seq || seq->rest != token) return std::nullopt;
    return seq->value;
}

}  // namespace vantor::webview
