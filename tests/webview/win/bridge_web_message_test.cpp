// The bridge script as the WebView2 window injects it, run in Node against a
// stand-in of the page's chrome.webview: numbered posts, answers matched by
// number, events as the batch data the host posts, and nothing outside the
// app's origin.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "webview/bridge_protocol.h"
#include "webview/bridge_script.h"
#include "webview/win/web_message_transport.h"

namespace {

namespace fs = std::filesystem;
using vantor::webview::bridge_script;
using vantor::webview::event_batch_json;
using vantor::webview::kWebMessageTransport;

// The first argument is the bridge script's path and the second the event batch's. The result is
// one line of JSON whose keys stand in the order they were assigned to out, so the text the test
// expects must keep that order. A rejected promise or a thrown error is printed as JSON too, so it
// shows up as a mismatch with its stack.
constexpr char kHarness[] = R"JS(
const fs = require('fs');
const script = fs.readFileSync(process.argv[2], 'utf8');
const out = {};
function page(host) {
  const posted = [], listeners = [];
  const win = {
    chrome: { webview: {
      postMessage: (m) => posted.push(m),
      addEventListener: (type, fn) => { if (type === 'message') listeners.push(fn); },
    } },
  };
  const location = { protocol: 'https:', host };
  new Function('window', 'location', script)(win, location);
  return { win, posted, send: (data) => listeners.forEach((fn) => fn({ data })) };
}
(async () => {
  const p = page('app.vantor.invalid');
  const api = p.win.__VANTOR__;
  out.frozen = Object.isFrozen(api);
  const one = api.invoke('echo', { a: '值' });
  const two = api.invoke('fail');
  out.posted = p.posted.slice();
  // Answers out of order, one for a call nobody made, one that is not ours.
  p.send({ id: 2, reply: '0"坏了"' });
  p.send({ id: 9, reply: '1true' });
  p.send('hello');
  p.send({ id: 1, reply: '1{"a":"值"}' });
  out.one = await one;
  out.two = await two.then(() => 'resolved', (e) => e);
  const got = [];
  // Each batch is acknowledged once its listeners ran, also when one throws.
  const acks = [];
  const stop = api.listen('vantor://runner', (payload, event) => {
    got.push([event, payload]);
    acks.push(p.posted.length);
  });
  const stopThrowing = api.listen('vantor://runner', () => { throw new Error('listener broke'); });
  const before = p.posted.length;
  const quiet = console.error;
  console.error = () => {};
  p.send({ events: JSON.parse(fs.readFileSync(process.argv[3], 'utf8')), seq: 7 });
  console.error = quiet;
  stop();
  stopThrowing();
  p.send({ events: ['vantor://runner', [{ n: 3 }]], seq: 8 });
  out.events = got;
  out.acked_after_listeners = acks.every((n) => n === before);
  out.acks = p.posted.slice(before);
  out.foreign = page('evil.example').win.__VANTOR__ === undefined;
  out.lookalike = page('app.vantor.invalid.evil.example').win.__VANTOR__ === undefined;
  console.log(JSON.stringify(out));
})().catch((e) => { console.log(JSON.stringify({ error: String(e && e.stack || e) })); });
)JS";

// Standard error is merged into the output, so a syntax error or a crash in Node appears in the
// failed comparison. The single quotes keep paths with spaces whole. If the command cannot be
// started, the result is an empty string, which matches no expected text.
std::string run_node(const fs::path& harness, const fs::path& script, const fs::path& batch) {
    std::string cmd = "node '" + harness.string() + "' '" + script.string() + "' '" + batch.string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        // A read of 0 bytes ends the loop. Only the n bytes just read are appended, so the buffer
        // needs no terminator.
        std::array<char, 4096> buf{};
        while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
        // Waits for Node to exit, so the directory can be removed once this returns.
        pclose(p);
    }
    return out;
}

TEST(BridgeWebMessage, CallsAnswersAndEventsInThePage) {
    if (system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node missing";
    // The process number keeps test runs going on at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("vantor-bridge-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Each unnamed stream is closed at the end of its statement, so the file is complete on disk
    // before Node opens it.
    std::ofstream(dir / "harness.js") << kHarness;
    std::ofstream(dir / "bridge.js") << bridge_script("tok", "https://app.vantor.invalid", kWebMessageTransport);
    // The batch as the host builds it: another name between two of ours.
    std::ofstream(dir / "batch.json") << event_batch_json(
        {"vantor://runner", R"({"n":1})", "other", "2", "vantor://runner", R"({"n":2})", "vantor://runner", "3"});
    std::string out = run_node(dir / "harness.js", dir / "bridge.js", dir / "batch.json");
    fs::remove_all(dir);
    // A post is the call number, a colon, the token, the length of the command's name, a colon,
    // the name and the arguments: "echo" gives 1:tok4:echo, and a call without arguments sends {}.
    // In a reply the first character decides: 1 resolves with the JSON after it, 0 rejects. The
    // event named "other" reaches no listener. Batch 8 comes after both listeners stopped, so it
    // adds no event but is still acknowledged.
    const std::string want =
        R"({"frozen":true,"posted":["1:tok4:echo{\"a\":\"值\"}","2:tok4:fail{}"],"one":{"a":"值"},"two":"坏了",)"
        R"("events":[["vantor://runner",{"n":1}],["vantor://runner",{"n":2}],["vantor://runner",3]],)"
        R"("acked_after_listeners":true,"acks":["ack:7:tok","ack:8:tok"],"foreign":true,"lookalike":true})"
        "\n";
    EXPECT_EQ(out, want);
}

// What the bridge offers besides commands reaches the page as data, quoted
// whatever it holds; without it the page sees null.
TEST(BridgeWebMessage, OfferedStartAddressAndVerifier) {
    if (system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node missing";
    fs::path dir = fs::temp_directory_path() / ("vantor-bridge-base-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // JSON.stringify writes an undefined array element as null, so the output shows null for
    // either.
    std::ofstream(dir / "harness.js") << R"JS(
const script = require('fs').readFileSync(process.argv[2], 'utf8');
const win = { chrome: { webview: { postMessage() {}, addEventListener() {} } } };
new Function('window', 'location', script)(win, { protocol: 'https:', host: 'app.vantor.invalid' });
const v = win.__VANTOR__;
console.log(JSON.stringify([v.defaultApiBase, v.verifier, v.reportsDownloads]));
)JS";
    // The last row holds both kinds of quote and a closing script tag. Only the double quote comes
    // back with a backslash, which JSON output adds; the value itself is unchanged.
    struct Case {
        std::string base, verifier;
        bool downloads;
        std::string want;
    } cases[] = {
        {"", "", false, "[null,null,false]\n"},
        {"http://127.0.0.1:8799", "windows-hello", false, "[\"http://127.0.0.1:8799\",\"windows-hello\",false]\n"},
        {"http://x/'\"</script>", "polkit", true, "[\"http://x/'\\\"</script>\",\"polkit\",true]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        // The script is rewritten for each row under the same name, and the stream is closed
        // before Node reads it.
        std::ofstream(dir / "bridge.js", std::ios::trunc) << bridge_script(
            "tok", "https://app.vantor.invalid", kWebMessageTransport, {c.base, c.verifier, c.downloads});
        // No file called "none" is made: this harness reads only its first argument, and the third
        // path just fills run_node's parameter.
        EXPECT_EQ(run_node(dir / "harness.js", dir / "bridge.js", dir / "none"), c.want);
    }
    fs::remove_all(dir);
}

}  // namespace
