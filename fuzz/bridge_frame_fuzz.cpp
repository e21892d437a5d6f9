// The bridge's wire framing: what the page's script posts is the run's token,
// the command name's length in decimal, ":", the name and the arguments as
// JSON. The shell runs on a backend without a toolkit; the target builds the
// message from the input (a page address, how the token is given, the rest)
// and a reading of the frame written here says what must happen: refused
// (not our page, or no frame), rejected with the command's name (too large,
// not JSON or too deep, not an object), or the handler called with exactly
// that name and those arguments.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "support/fake_backend.h"
#include "support/oracles.h"
#include "webview/app.h"
#include "webview/bridge_script.h"

using namespace vantor;

namespace {

constexpr std::size_t kLargest = 1u << 20;
constexpr std::size_t kDeepest = 64;

struct Seen {
    bool called = false;
    std::string name;
    Json args;
};
Seen g_seen;

class RecordingReply final : public webview::ReplyChannel {
public:
    explicit RecordingReply(std::vector<std::string>& replies) : replies_(replies) {}
    void send(std::string_view reply) override { replies_.emplace_back(reply); }

private:
    std::vector<std::string>& replies_;
};

struct Shell {
    std::shared_ptr<webview::App> app;
    std::string token;
};

// The token sits where the marker sits in a script made with a marker.
std::string token_in(const std::string& script) {
    const std::string marker = "MARKERMARKERMARKER";
    std::string marked = webview::bridge_script(marker, fuzz::kFakeAppOrigin, fuzz::kFakeTransport);
    auto at = marked.find(marker);
    FUZZ_CHECK(at != std::string::npos && marked.find(marker, at + 1) == std::string::npos);
    std::size_t tail = marked.size() - at - marker.size();
    FUZZ_CHECK(script.size() > at + tail);
    FUZZ_CHECK(script.compare(0, at, marked, 0, at) == 0);
    FUZZ_CHECK(script.compare(script.size() - tail, tail, marked, marked.size() - tail, tail) == 0);
    return script.substr(at, script.size() - at - tail);
}

Shell& shell() {
    static Shell s = [] {
        Shell out;
        out.app = webview::App::create(
            [](webview::App&, webview::Request& req, Answer r) {
                g_seen = {true, req.command, req.args};
                r.resolve("true");
            },
            {});
        webview::AppConfig config;
        config.windows.push_back(webview::WindowConfig{});
        auto ran = out.app->run(config);
        FUZZ_CHECK(ran.has_value());
        FUZZ_CHECK(fuzz::fake_shell().host && fuzz::fake_shell().main);
        out.token = token_in(fuzz::fake_shell().bridge_script);
        FUZZ_CHECK(!out.token.empty());
        return out;
    }();
    return s;
}

// Deepest nesting of arrays and objects in well-formed JSON text.
std::size_t depth_of(std::string_view json) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        char c = json[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The text a rejection carries, read back from the reply.
std::string rejection(const std::string& reply) {
    FUZZ_CHECK(!reply.empty() && reply[0] == '0');
    auto j = nlohmann::json::parse(reply.substr(1), nullptr, false);
    FUZZ_CHECK(!j.is_discarded() && j.is_string());
    return j.get<std::string>();
}

void expect_rejection(const std::string& reply, const std::string& name, std::string_view suffix) {
    std::string text = rejection(reply);
    if (fuzz::utf8_well_formed(name)) {
        FUZZ_CHECK(text == "命令 " + name + std::string(suffix));
    } else {
        FUZZ_CHECK(text.starts_with("命令 ") && text.ends_with(suffix));
    }
}

// Two documents of the app's origin, three of others.
const char* const kPages[] = {
    "vantor://app/index.html",  "vantor://app/sub/page.html",     "vantor://evil/index.html",
    "vantor://appx/index.html", "https://example.com/index.html",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Shell& s = shell();
    // First byte: the page (low bits) and how the token comes (high bits).
    const std::string page = kPages[(data[0] & 7) % 5];
    const int token_form = data[0] >> 6;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string token = s.token;
    if (token_form == 1) token[token.size() / 2] ^= 1;
    if (token_form == 2) token.resize(token.size() - 1);
    if (token_form == 3) token.clear();
    std::string message = token + std::string(rest);

    fuzz::fake_shell().page_url = page;
    g_seen = {};
    std::vector<std::string> replies;
    fuzz::fake_shell().host->on_script_message(*fuzz::fake_shell().main, message,
                                               std::make_unique<RecordingReply>(replies));
    fuzz::run_posted();
    FUZZ_CHECK(replies.size() == 1);
    const std::string& reply = replies[0];

    // Our page is one of the app origin, and the message starts with the token.
    const bool ours = page.starts_with("vantor://app/") && message.starts_with(s.token);
    if (!ours) {
        FUZZ_CHECK(!g_seen.called);
        FUZZ_CHECK(rejection(reply) == "拒绝：调用不是来自本应用的页面");
        return 0;
    }
    std::string_view frame = std::string_view(message).substr(s.token.size());
    std::size_t digits = 0;
    while (digits < frame.size() && frame[digits] >= '0' && frame[digits] <= '9') ++digits;
    std::optional<std::size_t> name_len;
    if (digits >= 1 && digits <= 9 && digits < frame.size() && frame[digits] == ':')
        name_len = std::stoul(std::string(frame.substr(0, digits)));
    if (!name_len || frame.size() - digits - 1 < *name_len) {
        FUZZ_CHECK(!g_seen.called);
        FUZZ_CHECK(rejection(reply) == "拒绝：无法识别的调用");
        return 0;
    }
    std::string name(frame.substr(digits + 1, *name_len));
    std::string_view args = frame.substr(digits + 1 + *name_len);
    if (args.size() > kLargest) {
        FUZZ_CHECK(!g_seen.called);
        expect_rejection(reply, name, " 的参数过大");
    } else if (args.find('\0') != std::string_view::npos || !nlohmann::json::accept(args) ||
               depth_of(args) > kDeepest) {
        // No JSON text holds a raw NUL byte (the library's reader would stop there).
        FUZZ_CHECK(!g_seen.called);
        expect_rejection(reply, name, " 的参数无法解析（格式错误或嵌套过深）");
    } else if (!nlohmann::json::parse(args).is_object()) {
        FUZZ_CHECK(!g_seen.called);
        expect_rejection(reply, name, " 的参数应为 JSON 对象");
    } else {
        FUZZ_CHECK(g_seen.called && g_seen.name == name);
        FUZZ_CHECK(g_seen.args == Json::parse(args));
        FUZZ_CHECK(reply == "1true");
    }
    return 0;
}
