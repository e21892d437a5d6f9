// Argument decoding of the command bridge for every command: the arguments
// text is parsed as the bridge parses it, then handed to the command table.
// First input byte: which command (a listed name, a listed name in another
// letter case, or a name taken from the input); second: whether AppState is
// managed and whether the worker pool takes tasks. The rest is the text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "core/json.h"
#include "support/oracles.h"
#include "support/recording_bodies.h"

using namespace vantor;

namespace {

enum class Kind { string, boolean, optional_string };
struct Param {
    const char* key;
    Kind kind;
};
struct Declared {
    bool needs_state;
    std::vector<Param> params;
};

// The table as the page sees it, written out here independently.
const std::map<std::string, Declared, std::less<>>& declared() {
    static const std::map<std::string, Declared, std::less<>> t = {
        {"identity_info", {true, {}}},
        {"identity_ensure", {true, {}}},
        {"sign_message", {false, {{"message", Kind::string}}}},
        {"hello_verify", {false, {{"message", Kind::string}}}},
        {"hello_available", {false, {}}},
        {"guard_report", {true, {}}},
        {"assert_no_bypass", {false, {}}},
        {"sidecar_start", {true, {{"name", Kind::string}, {"apiBase", Kind::optional_string}}}},
        {"sidecar_list", {true, {}}},
        {"sidecar_cancel", {true, {{"name", Kind::string}}}},
        {"open_external", {false, {{"url", Kind::string}}}},
        {"set_capture_protection", {false, {{"enabled", Kind::boolean}}}},
    };
    return t;
}

bool fits(const Json& v, Kind k) {
    switch (k) {
        case Kind::string: return v.is_string();
        case Kind::boolean: return v.is_boolean();
        case Kind::optional_string: return v.is_string() || v.is_null();
    }
    return false;
}

bool mentions(const std::string& text, std::string_view a, std::string_view b) {
    return text.find(a) != std::string::npos && text.find(b) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string name;
    unsigned pick = data[0] % 16;
    const auto table = commands::command_table();
    if (pick < 12) {
        name = std::string(table[pick % table.size()].name);
    } else if (pick == 12) {
        name = std::string(table[data[1] % table.size()].name);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    } else {
        std::size_t z = rest.find('\0');
        name = std::string(rest.substr(0, z));
        rest = z == std::string_view::npos ? std::string_view{} : rest.substr(z + 1);
    }
    bool with_state = (data[1] & 1) != 0;
    bool pool_takes = (data[1] & 2) != 0;

    auto args = parse_json(rest, 64);
    if (!args || !args->is_object()) return 0;  // the bridge refuses these itself

    AppState state;
    commands::CommandContext ctx;
    ctx.state = with_state ? &state : nullptr;
    ctx.spawn_async = [&](std::function<void()> task) {
        if (!pool_takes) return false;
        task();
        return true;
    };
    fuzz::last_body_call() = {};
    int replies = 0;
    Result<std::string> answer = fail("");
    commands::dispatch(fuzz::recording_table(), name, *args, ctx, Answer([&](Result<std::string> r) {
        ++replies;
        answer = std::move(r);
    }, "unanswered"));

    // Every call is answered once; a name not in the table is refused by it.
    FUZZ_CHECK(replies == 1);
    auto it = declared().find(name);
    if (it == declared().end()) {
        FUZZ_CHECK(!answer && answer.error() == "未知命令: " + name && fuzz::last_body_call().body.empty());
        return 0;
    }
    const Declared& d = it->second;
    const auto& call = fuzz::last_body_call();

    // The first fault in declaration order is the one refused; the body does not run then.
    bool refused = false;
    if (d.needs_state && !with_state) {
        FUZZ_CHECK(!answer && mentions(answer.error(), name, "AppState"));
        refused = true;
    }
    for (const auto& p : d.params) {
        if (refused) break;
        auto v = args->find(p.key);
        bool absent_ok = p.kind == Kind::optional_string;
        if ((v == args->end() && !absent_ok) || (v != args->end() && !fits(*v, p.kind))) {
            FUZZ_CHECK(!answer && mentions(answer.error(), name, p.key));
            refused = true;
        }
    }
    bool async = name == "hello_verify" || name == "hello_available";
    if (refused) {
        FUZZ_CHECK(call.body.empty());
        return 0;
    }
    if (async && !pool_takes) {
        FUZZ_CHECK(!answer && call.body.empty());
        return 0;
    }
    FUZZ_CHECK(call.body == name);
    FUZZ_CHECK(call.had_state == d.needs_state);
    for (const auto& p : d.params) {
        auto v = args->find(p.key);
        if (p.kind == Kind::string) FUZZ_CHECK(call.text == v->get<std::string>());
        if (p.kind == Kind::boolean) FUZZ_CHECK(call.enabled == v->get<bool>());
        if (p.kind == Kind::optional_string) {
            if (v == args->end() || v->is_null())
                FUZZ_CHECK(!call.api_base.has_value());
            else
                FUZZ_CHECK(call.api_base == v->get<std::string>());
        }
    }
    // Results are compact JSON the page can parse.
    if (answer) {
        auto back = parse_json(*answer, 64);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(to_compact(*back) == *answer);
        if (name == "sign_message") FUZZ_CHECK(*back == *call.text);
    }
    return 0;
}
