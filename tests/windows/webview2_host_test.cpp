// The WebView2 host against the stand-in runtime: a real Win32 window and the
// host's COM objects, with the stand-in playing the engine (requests, web
// messages, navigations, new windows, dropped files, closing).
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "support/standin_driver.h"
#include "support/win_test_support.h"
#include "webview/app.h"
#include "webview/win/web_origin.h"

namespace {

using vantor::Status;
using vantor::webview::App;
using vantor::webview::AppConfig;
using vantor::webview::Request;
using vantor::Answer;
using vantor::webview::WindowConfig;
using vantor::wintest::StandIn;
using Json = nlohmann::json;

constexpr char kOrigin[] = "https://app.vantor.invalid";
constexpr char kCsp[] = "default-src 'self'; script-src 'self'; frame-src https://www.youtube.com";
// The body comes to 3,023 bytes, 23 for the first line and 3,000 of padding, so the served-file
// case compares a body of some length and would notice a shortened one.
const std::string kScript = "console.log('vantor');\n" + std::string(3000, 'x');

// One life of the window: the App runs on this thread, `drive` plays the
// engine on another and ends by closing the window.
struct HostRun {
    vantor::testing::TestAssets assets;
    AppConfig config;
    std::shared_ptr<App> app;
    std::atomic<int> echo_calls{0};
    std::atomic<bool> async_on_pool{false};
    std::vector<std::thread> producers;
    Json final_state;
    Status ran;
    // What the App reported, counted on the window's thread.
    std::atomic<int> loads{0};
    std::atomic<int> page_failures{0};
    std::string last_page_failure;
    // False when the drive ends the loop itself (the engine fails under it).
    bool close_at_end = true;

    HostRun() {
        assets.add("/index.html", "text/html", "<!doctype html><title>t</title>");
        assets.add("/assets/app.js", "text/javascript", kScript);
        WindowConfig w;
        w.label = "main";
        w.title = "vantor · 广告情报";
        w.width = 800;
        w.height = 600;
        w.min_width = 640;
        w.min_height = 480;
        config.product_name = "vantor";
        config.windows = {w};
        config.content_security_policy = kCsp;
        config.assets = assets.span();
    }
    ~HostRun() {
        // Destroying a `std::thread` that is still joinable terminates the process, so each
        // producer has to be joined before the vector goes.
        for (auto& t : producers) t.join();
    }

    // The command handler given to the App. Each branch answers: `resolve` takes JSON text, which
    // is why "where" passes a quoted string, and an unknown name ends in `reject`.
    void handle(App& a, Request& r, Answer answer) {
        if (r.command == "echo") {
            ++echo_calls;
            answer.resolve(vantor::to_compact(r.args));
        } else if (r.command == "where") {
            // The task holds raw pointers to this `HostRun` and to the App, so both have to
            // outlive it. The answer is captured by value because `handle` returns before the task
            // replies.
            App* ap = &a;
            a.spawn_async([this, ap, answer] {
                // Stored before the answer is resolved: once the reply to "where" can be seen, the
                // flag is already set.
                async_on_pool = !ap->on_main_thread();
                answer.resolve("\"pool\"");
            });
        } else if (r.command == "emit") {
            // On the window's thread, like an event a command raises.
            a.events()->emit("vantor://runner", "{\"n\":" + std::to_string(r.args.value("n", 0)) + "}");
            answer.resolve("null");
        } else if (r.command == "burst") {
            // The thread gets its own copy of the events handle and does not touch the App.
            // Emitting from one thread gives the numbers 0 to 4 a defined order to check.
            auto events = a.events();
            producers.emplace_back([events] {
                for (int i = 0; i < 5; ++i) events->emit("vantor://runner", "{\"n\":" + std::to_string(i) + "}");
            });
            // Resolved without waiting for the thread, so the reply may come before, between or
            // after the five events.
            answer.resolve("null");
        } else {
            answer.reject("未知命令: " + r.command);
        }
    }

    void run(const std::function<void(StandIn&)>& drive) {
        // Suites may run several windows in one process: start from a clean engine.
        if (HMODULE m = GetModuleHandleW(L"WebView2Loader.dll")) {
            StandIn previous;
            if (previous.bind(m)) previous.call({{"op", "reset"}});
        }
        app = App::create([this](App& a, Request& r, Answer answer) { handle(a, r, std::move(answer)); }, nullptr);
        app->on_page_loaded([this](vantor::webview::Window&) { ++loads; });
        app->on_page_failed([this](vantor::webview::Window&, std::string_view what) {
            last_page_failure = std::string(what);
            ++page_failures;
        });
        std::thread driver([&] {
            StandIn standin;
            if (!StandIn::attach(standin)) return;
            standin.wait_for_page();
            drive(standin);
            if (close_at_end) standin.call({{"op", "close"}});
        });
        ran = app->run(config);
        driver.join();
        // The engine's thread is this one: the stand-in answers directly.
        StandIn standin;
        if (HMODULE m = GetModuleHandleW(L"WebView2Loader.dll"); m && standin.bind(m)) final_state = standin.state();
    }
};

// Reads the bridge's secret out of the first document script, where it stands as `var TOKEN =
// "<hex digits>"`. Gives an empty string when there is no script or the pattern is not found, so
// messages built from it then carry no secret.
std::string token_of(const Json& state) {
    std::smatch m;
    Json scripts = state.value("document_scripts", Json::array());
    if (scripts.empty() || !scripts[0].is_string()) return "";
    std::string script = scripts[0];
    if (!std::regex_search(script, m, std::regex("var TOKEN = \"([0-9a-f]+)\""))) return "";
    return m[1];
}

// Builds the text a page sends for one command. With id 1, secret "ab", name "echo" and arguments
// "{}" it gives "1:ab4:echo{}". The 4 is the byte length of the name, and nothing separates the
// secret from that length.
std::string bridge_call(const std::string& token, int id, const std::string& name, const std::string& args) {
    return std::to_string(id) + ":" + token + std::to_string(name.size()) + ":" + name + args;
}

Json reply_with_id(const Json& state, int id) {
    // Replies are looked up by id because their order is not fixed. An object without an id counts
    // as -1 and so matches none of the ids used here, and a missing reply gives a JSON null.
    for (const auto& p : state.value("posted", Json::array()))
        if (p.is_object() && p.value("id", -1) == id) return p;
    return nullptr;
}

TEST(WebView2Host, ServesEmbeddedFilesUnderTheAppOriginWithThePolicyOnEveryAnswer) {
    HostRun h;
    struct Case {
        std::string uri;
        int status;
        std::string type;
        std::string body;
    };
    // "/" has to give the index page, and "?v=1" must not hinder the lookup. "/%2e%2e/index.html"
    // is the escaped form of "/../index.html" and has to end in 404, not in the index page.
    const std::vector<Case> cases = {
        {std::string(kOrigin) + "/index.html", 200, "text/html", "<!doctype html><title>t</title>"},
        {std::string(kOrigin) + "/", 200, "text/html", "<!doctype html><title>t</title>"},
        {std::string(kOrigin) + "/assets/app.js?v=1", 200, "text/javascript", kScript},
        {std::string(kOrigin) + "/assets/missing.js", 404, "text/plain", "Not Found"},
        {std::string(kOrigin) + "/%2e%2e/index.html", 404, "text/plain", "Not Found"},
    };
    // The driver only collects answers. The checks follow on the test's own thread, where a
    // failing `ASSERT_*` leaves the test body and not just the lambda.
    std::vector<Json> answers;
    Json outside;
    h.run([&](StandIn& s) {
        for (const auto& c : cases) answers.push_back(s.call({{"op", "request"}, {"uri", c.uri}}));
        outside = s.call({{"op", "request"}, {"uri", "https://example.com/app.js"}});
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    // The loop below pairs answers and cases by index, so the counts have to agree first.
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].uri);
        const Json& a = answers[i];
        ASSERT_TRUE(a.value("answered", false)) << a.dump();
        EXPECT_EQ(a.value("status", 0), cases[i].status);
        std::string headers = a.value("headers", "");
        EXPECT_NE(headers.find("Content-Type: " + cases[i].type), std::string::npos) << headers;
        // Checked inside the loop, so the 404 answers need the policy header just as the files do.
        EXPECT_NE(headers.find(std::string("Content-Security-Policy: ") + kCsp), std::string::npos) << headers;
        EXPECT_EQ(a.value("body", ""), cases[i].body);
    }
    // Only the app origin is answered from the executable.
    EXPECT_FALSE(outside.value("intercepted", true));
    ASSERT_EQ(h.final_state["resource_filters"].size(), 1u);
    EXPECT_EQ(h.final_state["resource_filters"][0]["uri"], std::string(kOrigin) + "/*");
}

// The filter that names request sources, where the runtime has it, also sees
// the requests of the page's out-of-process frames; an older runtime gets the
// older filter.
TEST(WebView2Host, FiltersAppRequestsOfEverySourceWhereTheRuntimeCanSaySo) {
    const struct {
        const char* name;
        bool old_runtime;
        bool names_sources;
    } cases[] = {{"current runtime", false, true}, {"old runtime", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vantor::wintest::ScopedEnv old(L"VANTOR_STANDIN_OLD_RUNTIME", c.old_runtime ? std::optional<std::wstring>(L"1")
                                                                                     : std::nullopt);
        HostRun h;
        Json from_frame;
        h.run([&](StandIn& s) {
            from_frame = s.call({{"op", "request"}, {"uri", std::string(kOrigin) + "/index.html"}, {"from_frame", true}});
        });
        ASSERT_TRUE(h.ran) << h.ran.error();
        const Json& filters = h.final_state["resource_filters"];
        ASSERT_EQ(filters.size(), 1u) << filters.dump();
        EXPECT_EQ(filters[0]["uri"], std::string(kOrigin) + "/*");
        EXPECT_EQ(filters[0].contains("source_kinds"), c.names_sources);
        if (c.names_sources) {
            EXPECT_EQ(filters[0]["source_kinds"], 0xffffffffu);
            EXPECT_EQ(from_frame.value("status", 0), 200) << from_frame.dump();
        }
    }
}

TEST(WebView2Host, AddsTheBridgeAtDocumentCreationBeforeTheFirstPage) {
    HostRun h;
    h.run([](StandIn&) {});
    ASSERT_TRUE(h.ran) << h.ran.error();
    const Json& s = h.final_state;
    ASSERT_EQ(s["document_scripts"].size(), 1u);
    std::string script = s["document_scripts"][0];
    EXPECT_NE(script.find("__VANTOR__"), std::string::npos);
    EXPECT_NE(script.find("Object.freeze"), std::string::npos);
    EXPECT_NE(script.find("chrome.webview"), std::string::npos);
    // Only documents of the app's origin get it.
    EXPECT_NE(script.find(std::string("ORIGIN = \"") + kOrigin + "\""), std::string::npos);
    EXPECT_EQ(s["navigations"], Json::array({std::string(kOrigin) + "/index.html"}));
    // The first document already had the script.
    EXPECT_EQ(s["documents"][0]["scripts"], 1);
    std::vector<std::string> calls = s["calls"];
    auto at = [&](const std::string& c) { return std::find(calls.begin(), calls.end(), c) - calls.begin(); };
    EXPECT_LT(at("AddScriptToExecuteOnDocumentCreated"), at("Navigate"));
    EXPECT_LT(at("add_WebMessageReceived"), at("Navigate"));
    EXPECT_LT(at("add_NavigationStarting"), at("Navigate"));
    // The first page's requests already find the local-network permission answered.
    EXPECT_LT(at("add_PermissionRequested"), at("Navigate"));
}

TEST(WebView2Host, AnswersCallsFromTheAppOriginAndIgnoresOtherOrigins) {
    HostRun h;
    Json after_calls, after_refused;
    h.run([&](StandIn& s) {
        std::string token = token_of(s.state());
        const std::string page = std::string(kOrigin) + "/index.html";
        s.call({{"op", "message"}, {"source", page}, {"text", bridge_call(token, 1, "echo", "{\"x\":\"值\"}")}});
        s.call({{"op", "message"}, {"source", page}, {"text", bridge_call(token, 2, "where", "{}")}});
        s.call({{"op", "message"}, {"source", page}, {"text", bridge_call(token, 3, "nope", "{}")}});
        // Right shape, wrong secret: the bridge refuses it itself.
        s.call({{"op", "message"}, {"source", page}, {"text", bridge_call("00", 4, "echo", "{}")}});
        // "where" is answered from another thread, so the test waits for the count of four and
        // makes no assumption about which reply comes last.
        after_calls = s.wait_for([](const Json& st) { return st.value("posted", Json::array()).size() >= 4; });
        // A document of another origin (a frame, or a page that got past the
        // navigation rules) reaches nothing, even with the secret.
        s.call({{"op", "message"}, {"source", "https://evil.example/"}, {"text", bridge_call(token, 5, "echo", "{}")}});
        // This address begins with the full text of the app origin, so a host that compared
        // prefixes would accept it.
        s.call({{"op", "message"}, {"source", "https://app.vantor.invalid.evil.example/"},
                {"text", bridge_call(token, 6, "echo", "{}")}});
        after_refused = s.state();
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    // A reply is one digit followed by JSON text: "1" for a resolved call, "0" for a rejected one.
    // If the reply is absent, indexing the null gives null again and the comparison fails without
    // a crash.
    EXPECT_EQ(reply_with_id(after_calls, 1)["reply"], "1{\"x\":\"值\"}");
    EXPECT_EQ(reply_with_id(after_calls, 2)["reply"], "1\"pool\"");
    EXPECT_TRUE(h.async_on_pool);
    EXPECT_EQ(reply_with_id(after_calls, 3)["reply"], "0\"未知命令: nope\"");
    std::string refused = reply_with_id(after_calls, 4).value("reply", "");
    EXPECT_EQ(refused.substr(0, 1), "0") << refused;
    // Four messages named "echo" were sent, with ids 1, 4, 5 and 6. Only id 1 may reach the
    // handler.
    EXPECT_EQ(h.echo_calls, 1);
    EXPECT_TRUE(reply_with_id(after_refused, 5).is_null());
    EXPECT_TRUE(reply_with_id(after_refused, 6).is_null());
    // The total is still four, so the foreign messages did not even cause a refusal to be posted
    // under some other id.
    EXPECT_EQ(after_refused["posted"].size(), 4u);
}

// Payloads of "vantor://runner" events the page was handed, in order, by
// whichever way the host delivers them (script or data message).
std::vector<int> delivered_numbers(const Json& state) {
    // Scripts are joined first and posted messages after them, so the result is in delivery order
    // as long as the host uses only one of the two ways during a run.
    std::string all;
    for (const auto& e : state.value("executed", Json::array())) all += e.get<std::string>();
    for (const auto& p : state.value("posted", Json::array()))
        if (p.is_object() && p.contains("events")) all += p["events"].dump();
    std::vector<int> out;
    // Accepts any number of backslashes before the quotes, so it finds the number both in a plain
    // `"n":3` and in `\"n\":3`, where the payload is a JSON string inside other JSON.
    std::regex n(R"(\\*"n\\*":(\d+))");
    for (std::sregex_iterator it(all.begin(), all.end(), n), end; it != end; ++it) out.push_back(std::stoi((*it)[1]));
    return out;
}

// The events messages posted so far, in order.
std::vector<Json> events_messages(const Json& state) {
    std::vector<Json> out;
    for (const auto& p : state.value("posted", Json::array()))
        if (p.is_object() && p.contains("events")) out.push_back(p);
    return out;
}

std::string events_ack(const Json& message, const std::string& token) {
    // With seq 7 and secret "ab" this gives "ack:7:ab". A message without a seq would be answered
    // with -1.
    return "ack:" + std::to_string(message.value("seq", -1)) + ":" + token;
}

// Plays the page: acknowledges each events message as it comes, until
// `enough` holds.
Json ack_events_until(StandIn& s, const std::string& token, const std::function<bool(const Json&)>& enough) {
    // Number of events messages answered so far. It only grows, so no message is acknowledged
    // twice although each state lists all messages from the start.
    std::size_t acked = 0;
    for (;;) {
        Json st = s.wait_for([&](const Json& st) { return enough(st) || events_messages(st).size() > acked; });
        auto messages = events_messages(st);
        // A state that has neither enough nor a new message means the wait ended without its
        // condition. Returning it lets the caller's expectation fail with that state, where
        // looping again would not end.
        if (enough(st) || messages.size() <= acked) return st;
        for (; acked < messages.size(); ++acked)
            s.call({{"op", "message"}, {"source", std::string(kOrigin) + "/index.html"},
                    {"text", events_ack(messages[acked], token)}});
    }
}

// Returns once every task posted to the window's thread before it has run.
void settle(HostRun& h, StandIn& s) {
    // Shared between this function and the posted task, so the flag still exists if the task runs
    // after the wait has given up.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // This relies on the window's thread running posted tasks in the order they were posted: when
    // this one has run, the earlier ones have too.
    h.app->post([done] { *done = true; });
    s.wait_for([&](const Json&) { return done->load(); });
}

TEST(WebView2Host, DeliversEventsFromAnyThreadInOrder) {
    HostRun h;
    Json state;
    h.run([&](StandIn& s) {
        std::string token = token_of(s.state());
        s.call({{"op", "message"}, {"source", std::string(kOrigin) + "/index.html"},
                {"text", bridge_call(token, 1, "burst", "{}")}});
        // How the five numbers are split into batches is not fixed. Without the acknowledgements
        // the host would hold everything after the first batch, and the count of five might not be
        // reached.
        state = ack_events_until(s, token, [](const Json& st) { return delivered_numbers(st).size() >= 5; });
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    EXPECT_EQ(delivered_numbers(state), (std::vector<int>{0, 1, 2, 3, 4})) << state.dump();
}

// One batch with the page at a time: the next goes when the page has
// acknowledged the one in flight, and only a matching acknowledgement from
// the app's document counts.
TEST(WebView2Host, HoldsTheNextEventBatchUntilThePageAcknowledgesTheOneInFlight) {
    HostRun h;
    std::vector<std::string> bad_names;
    std::vector<std::size_t> after_bad;
    Json first, after_ack;
    h.run([&](StandIn& s) {
        const std::string token = token_of(s.state());
        const std::string page = std::string(kOrigin) + "/index.html";
        // The id belongs to the bridge call and `n` to the event payload. They differ on purpose:
        // call 1 raises event 0 and call 2 raises event 1.
        auto emit = [&](int id, int n) {
            s.call({{"op", "message"}, {"source", page},
                    {"text", bridge_call(token, id, "emit", "{\"n\":" + std::to_string(n) + "}")}});
        };
        emit(1, 0);
        // The first batch has to be out before the second event is raised. Otherwise both events
        // could travel in one message and there would be nothing left to hold back.
        first = s.wait_for([](const Json& st) { return events_messages(st).size() >= 1; });
        emit(2, 1);
        settle(h, s);
        const Json in_flight = events_messages(first).at(0);
        const std::string seq = std::to_string(in_flight.value("seq", -1));
        // `text` is what the page sends from `source`. An empty text means that nothing is sent
        // and only the time passes.
        struct Bad {
            std::string name, source, text;
        };
        // After the first case, each entry spoils just one part of the right acknowledgement. If
        // the batch in flight has seq 1, "another batch" sends "ack:2:" and the secret, while the
        // two foreign origins send the correct text.
        const std::vector<Bad> bad = {
            {"no ack", page, ""},
            {"another batch", page, "ack:" + std::to_string(in_flight.value("seq", -1) + 1) + ":" + token},
            {"wrong secret", page, "ack:" + seq + ":00"},
            {"no secret", page, "ack:" + seq + ":"},
            {"not a number", page, "ack:x" + seq + ":" + token},
            {"foreign origin", "https://evil.example/", "ack:" + seq + ":" + token},
            {"lookalike origin", "https://app.vantor.invalid.evil.example/", "ack:" + seq + ":" + token},
        };
        for (const auto& b : bad) {
            if (!b.text.empty()) s.call({{"op", "message"}, {"source", b.source}, {"text", b.text}});
            // Lets the window's thread finish its queued work before the count is taken, so a
            // batch released by mistake would already show.
            settle(h, s);
            bad_names.push_back(b.name);
            after_bad.push_back(events_messages(s.state()).size());
        }
        // The correct acknowledgement comes last. It shows that the second batch was waiting all
        // along, and that the refused messages did not spoil the one in flight.
        s.call({{"op", "message"}, {"source", page}, {"text", events_ack(in_flight, token)}});
        after_ack = s.wait_for([](const Json& st) { return events_messages(st).size() >= 2; });
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    for (std::size_t i = 0; i < bad_names.size(); ++i) {
        SCOPED_TRACE(bad_names[i]);
        EXPECT_EQ(after_bad[i], 1u);
    }
    auto messages = events_messages(after_ack);
    ASSERT_EQ(messages.size(), 2u) << after_ack.dump();
    EXPECT_NE(messages[0]["seq"], messages[1]["seq"]);
    // Both numbers appear once and in order, so the held event was neither lost nor joined by a
    // repeat of the first.
    EXPECT_EQ(delivered_numbers(after_ack), (std::vector<int>{0, 1})) << after_ack.dump();
}

// A document that goes away never answers: its batch must not hold the
// events back for the next one, and what waited goes to the new document,
// not to the one leaving (which would never see it).
TEST(WebView2Host, ANewDocumentReleasesTheUnacknowledgedBatch) {
    HostRun h;
    Json after;
    h.run([&](StandIn& s) {
        const std::string token = token_of(s.state());
        const std::string page = std::string(kOrigin) + "/index.html";
        s.call({{"op", "message"}, {"source", page}, {"text", bridge_call(token, 1, "emit", "{\"n\":0}")}});
        s.wait_for([](const Json& st) { return events_messages(st).size() >= 1; });
        s.call({{"op", "message"}, {"source", page}, {"text", bridge_call(token, 2, "emit", "{\"n\":1}")}});
        s.call({{"op", "navigate"}, {"uri", page}});
        after = s.wait_for([](const Json& st) { return events_messages(st).size() >= 2; });
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    EXPECT_EQ(delivered_numbers(after), (std::vector<int>{0, 1})) << after.dump();
    EXPECT_FALSE(after.contains("lost_messages")) << after["lost_messages"].dump();
}

// A refused navigation still completes (unsuccessfully) on the runtime: it
// brings no document, so the page's batch stays in flight and nothing counts
// as a load. Only the navigation the window allowed ends a load.
TEST(WebView2Host, OnlyTheCompletionOfTheAllowedNavigationCountsAsANewDocument) {
    HostRun h;
    std::size_t during_refusal = 0;
    int loads_after_refusal = -1;
    Json after_ack;
    h.run([&](StandIn& s) {
        const std::string token = token_of(s.state());
        const std::string page = std::string(kOrigin) + "/index.html";
        s.call({{"op", "message"}, {"source", page}, {"text", bridge_call(token, 1, "emit", "{\"n\":0}")}});
        const Json first = s.wait_for([](const Json& st) { return events_messages(st).size() >= 1; });
        s.call({{"op", "message"}, {"source", page}, {"text", bridge_call(token, 2, "emit", "{\"n\":1}")}});
        for (const char* target : {"https://evil.example/", "about:blank"})
            s.call({{"op", "navigate"}, {"uri", target}});
        s.wait_for([](const Json& st) { return st.value("navigation_completed", Json::array()).size() >= 3; });
        settle(h, s);
        during_refusal = events_messages(s.state()).size();
        loads_after_refusal = h.loads;
        s.call({{"op", "message"}, {"source", page}, {"text", events_ack(events_messages(first).at(0), token)}});
        after_ack = s.wait_for([](const Json& st) { return events_messages(st).size() >= 2; });
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    EXPECT_EQ(during_refusal, 1u) << "the refused navigations released the batch the page still holds";
    EXPECT_EQ(loads_after_refusal, 1);
    EXPECT_EQ(delivered_numbers(after_ack), (std::vector<int>{0, 1})) << after_ack.dump();
}

// A renderer that is gone takes its document along: the window loads the app
// page again, says so once in the client log, and the batch the old document
// never acknowledged makes way for the new one, which gets what waited.
TEST(WebView2Host, ARendererThatIsGoneReloadsTheAppPage) {
    HostRun h;
    Json after;
    h.run([&](StandIn& s) {
        const std::string token = token_of(s.state());
        const std::string page = std::string(kOrigin) + "/index.html";
        s.call({{"op", "message"}, {"source", page}, {"text", bridge_call(token, 1, "emit", "{\"n\":0}")}});
        s.wait_for([](const Json& st) { return events_messages(st).size() >= 1; });
        s.call({{"op", "message"}, {"source", page}, {"text", bridge_call(token, 2, "emit", "{\"n\":1}")}});
        s.call({{"op", "process_failed"}, {"kind", 1}});
        after = s.wait_for([](const Json& st) { return events_messages(st).size() >= 2; });
        settle(h, s);
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    std::vector<std::string> calls = after["calls"];
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Reload"), 1);
    EXPECT_EQ(after["documents"].size(), 2u) << after.dump();
    EXPECT_EQ(delivered_numbers(after), (std::vector<int>{0, 1})) << after.dump();
    // (A command answer still on its way to the gone document is lost with it.)
    for (const auto& m : after.value("lost_messages", Json::array())) EXPECT_FALSE(m.contains("events")) << m.dump();
    EXPECT_EQ(h.page_failures, 1);
    EXPECT_EQ(h.last_page_failure, "webview: 页面进程意外退出，已重新加载应用页面");
    EXPECT_EQ(h.loads, 2);
}

// The browser process ending takes every view with it: the loop ends and the
// run fails with the reason, as a start that failed does (the dialog says so).
TEST(WebView2Host, ABrowserProcessThatIsGoneEndsTheRun) {
    vantor::wintest::ScopedEnv quiet(L"VANTOR_NO_DIALOG", L"1");
    HostRun h;
    h.close_at_end = false;
    h.run([&](StandIn& s) { s.call({{"op", "process_failed"}, {"kind", 0}}); });
    ASSERT_FALSE(h.ran);
    EXPECT_EQ(h.ran.error(), "WebView2 浏览器进程已退出");
    EXPECT_EQ(h.page_failures, 0);
    std::vector<std::string> calls = h.final_state["calls"];
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Reload"), 0);
}

// Right-click in a release window: editing entries where text can be
// edited, copy of a selection, nothing that navigates, reloads, prints,
// saves or inspects; no menu at all where nothing is left.
TEST(WebView2Host, ContextMenuOffersOnlyEditing) {
    const std::vector<std::string> page_menu = {"back", "forward", "reload", "-", "saveAs", "print", "-",
                                                "inspectElement"};
    const std::vector<std::string> field_menu = {"emoji", "-", "undo", "redo", "-", "cut", "copy", "paste", "-",
                                                 "selectAll", "-", "inspectElement"};
    const struct {
        const char* name;
        bool editable;
        std::vector<std::string> offered;
        bool shown;
        std::vector<std::string> items;
    } cases[] = {
        {"page", false, page_menu, false, {}},
        {"selection", false, {"copy", "-", "print", "createQrCode", "-", "inspectElement"}, true, {"copy"}},
        {"link", false, {"openLinkInNewWindow", "saveLinkAs", "copyLinkLocation"}, false, {}},
        {"text field", true, field_menu, true, {"cut", "copy", "paste", "-", "selectAll"}},
    };
    std::vector<Json> menus;
    HostRun h;
    h.run([&](StandIn& s) {
        for (const auto& c : cases)
            menus.push_back(s.call({{"op", "context_menu"}, {"editable", c.editable}, {"items", c.offered}}));
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    ASSERT_EQ(menus.size(), std::size(cases));
    for (std::size_t i = 0; i < menus.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(menus[i].value("shown", !cases[i].shown), cases[i].shown) << menus[i].dump();
        EXPECT_EQ(menus[i]["items"], Json(cases[i].items));
    }

    // A runtime that cannot say which entries it offers shows no menu; a
    // development build keeps the engine's whole menu.
    const struct {
        const char* name;
        bool old_runtime, devtools, shown;
    } others[] = {{"old runtime", true, false, false}, {"development build", false, true, true}};
    for (const auto& o : others) {
        SCOPED_TRACE(o.name);
        vantor::wintest::ScopedEnv old(L"VANTOR_STANDIN_OLD_RUNTIME",
                                       o.old_runtime ? std::optional<std::wstring>(L"1") : std::nullopt);
        HostRun other;
        other.config.devtools = o.devtools;
        Json menu;
        other.run([&](StandIn& s) { menu = s.call({{"op", "context_menu"}, {"editable", false}, {"items", page_menu}}); });
        ASSERT_TRUE(other.ran) << other.ran.error();
        EXPECT_EQ(menu.value("shown", !o.shown), o.shown) << menu.dump();
        if (o.shown) EXPECT_EQ(menu["items"], Json(page_menu));
    }
}

TEST(WebView2Host, KeepsTheWindowOnTheAppAndRefusesNewWindows) {
    HostRun h;
    struct Case {
        std::string op, uri;
        bool navigates;
    };
    // The allowed window addresses differ from the start page only after the origin, while the
    // refused ones change the scheme or the host. The drop has to stay at index 7, because the end
    // of the test reads `results[7]`.
    const std::vector<Case> cases = {
        {"navigate", std::string(kOrigin) + "/index.html#/gads", true},
        {"navigate", std::string(kOrigin) + "?x=1", true},
        {"navigate", "https://evil.example/", false},
        {"navigate", "http://app.vantor.invalid/index.html", false},
        {"navigate", "https://app.vantor.invalid.evil.example/", false},
        {"navigate", "javascript:alert(1)", false},
        {"navigate", "about:blank", false},
        {"drop_file", "C:\\Users\\me\\报告.html", false},
        {"frame_navigate", "https://www.youtube.com/embed/abc", true},
        {"frame_navigate", "https://evil.example/embed", false},
    };
    std::vector<Json> results;
    Json popup;
    h.run([&](StandIn& s) {
        // `drop_file` takes its target under "path", the other operations take theirs under "uri".
        for (const auto& c : cases)
            results.push_back(s.call({{"op", c.op}, {c.op == "drop_file" ? "path" : "uri", c.uri}}));
        popup = s.call({{"op", "new_window"}, {"uri", "https://evil.example/popup"}});
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].op + " " + cases[i].uri);
        // The fallback is the opposite of the expected value, so a result without "navigated"
        // fails for allowed and refused cases alike.
        EXPECT_EQ(results[i].value("navigated", !cases[i].navigates), cases[i].navigates);
    }
    // Handled but not opened: the host has to take the request itself and supply no window, or the
    // engine would open one of its own.
    EXPECT_TRUE(popup.value("handled", false));
    EXPECT_FALSE(popup.value("opened", true));
    EXPECT_FALSE(popup.value("new_window", true));
    // The engine itself refuses drops; the drop above never became a navigation.
    EXPECT_EQ(h.final_state["allow_external_drop"], false);
    EXPECT_EQ(results[7].value("engine_refused", false), true);
}

TEST(WebView2Host, OnARuntimeThatTakesDropsADroppedFileIsNeverOpened) {
    // Set before the window is created and kept until the test ends, so it covers the whole life
    // of the engine.
    vantor::wintest::ScopedEnv old(L"VANTOR_STANDIN_OLD_RUNTIME", L"1");
    HostRun h;
    Json dropped;
    h.run([&](StandIn& s) { dropped = s.call({{"op", "drop_file"}, {"path", "C:\\Users\\me\\a.txt"}}); });
    ASSERT_TRUE(h.ran) << h.ran.error();
    EXPECT_EQ(dropped.value("navigated", true), false) << dropped.dump();
    // The setting is absent here, not false, so the refusal below can only come from the
    // navigation rule and not from the engine's own drop switch.
    EXPECT_FALSE(h.final_state.contains("allow_external_drop"));
    const Json& events = h.final_state["navigation_events"];
    ASSERT_FALSE(events.empty());
    // The dropped path arrives as a navigation to a file URL with forward slashes, and the last
    // recorded event has to be that one, cancelled.
    EXPECT_EQ(events.back()["uri"], "file:///C:/Users/me/a.txt");
    EXPECT_EQ(events.back()["cancelled"], true);
}

TEST(WebView2Host, ReleaseWindowHasNoDeveloperToolsOrBrowserKeys) {
    HostRun h;
    h.run([](StandIn&) {});
    ASSERT_TRUE(h.ran) << h.ran.error();
    const Json& settings = h.final_state["settings"];
    EXPECT_EQ(settings["devtools"], false);
    EXPECT_EQ(settings["accelerator_keys"], false);
    EXPECT_EQ(settings["host_objects"], false);
    // This one has to stay on, as it carries the page's calls and acknowledgements to the host.
    EXPECT_EQ(settings["web_message"], true);
    std::vector<std::string> calls = h.final_state["calls"];
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OpenDevToolsWindow"), 0);
}

// What lets the https page reach an http:// API server by host name or
// address and show its pictures (ui/e2e/windows.test.ts runs the page in
// Chromium with the same line): the arguments go to the runtime, and the
// local-network permission the checks ask for is granted to the app alone.
TEST(WebView2Host, LetsTheAppReachApiServersOnAnyAddress) {
    HostRun h;
    struct Case {
        std::string uri;
        int kind;
        int state;
    };
    const std::vector<Case> cases = {
        {std::string(kOrigin) + "/", 13, 1},                       // local network
        {std::string(kOrigin) + "/", 14, 1},                       // loopback network
        {kOrigin, 15, 1},
        {std::string(kOrigin) + "/", 2, 0},                        // camera: the runtime decides
        {std::string(kOrigin) + "/", 12, 0},                       // window management
        {std::string(kOrigin) + "/", 0, 1},                        // unknown: a runtime without names for them
        {"https://www.youtube.com/embed/x", 13, 0},                // a player frame
        {"https://www.youtube.com/embed/x", 0, 0},
        {"https://app.vantor.invalid.example.com/", 13, 0},
        {"http://app.vantor.invalid/", 13, 0},
    };
    std::vector<Json> answers;
    h.run([&](StandIn& s) {
        for (const auto& c : cases) answers.push_back(s.call({{"op", "permission"}, {"uri", c.uri}, {"kind", c.kind}}));
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    const std::string args = h.final_state.value("browser_arguments", "");
    EXPECT_EQ(args, vantor::webview::win::kWebViewEngineArguments);
    for (const char* part : {"--allow-running-insecure-content", "--disable-features=AutoupgradeMixedContent",
                             "--enable-features=LocalNetworkAccessChecks,msWebViewAllowLocalNetworkAccessChecks"})
        EXPECT_NE(args.find(part), std::string::npos) << part;
    EXPECT_EQ(h.final_state.value("target_version", ""), "86.0.616.0");
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(answers[i].value("state", -1), cases[i].state) << cases[i].uri << " kind " << cases[i].kind;
}

TEST(WebView2Host, WindowSizeMinimumCentringAndCloseEndTheLoop) {
    HostRun h;
    std::pair<int, int> first{}, shrunk{};
    RECT outer{}, work{};
    std::wstring title;
    HWND handle = nullptr;
    bool fills = false;
    h.run([&](StandIn& s) {
        // Read on the window's thread, as commands do.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The task fills the test's locals by reference and sets `done` last. The driver reads
        // them only after seeing the flag, so the atomic store also orders those writes.
        h.app->post([&, done] {
            auto* w = h.app->window("main");
            if (w) {
                handle = static_cast<HWND>(w->native_handle());
                first = w->size();
                // Taken before the resize below, since the centring check is about the position
                // the window was created at.
                GetWindowRect(handle, &outer);
                // Both values lie below the configured minimum of 640 by 480, so the size read
                // next has to be that minimum and not 200 by 100.
                w->request_size(200, 100);
                shrunk = w->size();
                MONITORINFO mi{sizeof mi};
                GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTOPRIMARY), &mi);
                work = mi.rcWork;
                wchar_t text[64] = L"";
                GetWindowTextW(handle, text, 64);
                title = text;
            }
            *done = true;
        });
        s.wait_for([&](const Json&) { return done->load(); });
        // The view may follow the window a little later, so the test waits until its bounds match.
        // A client rectangle starts at 0,0, which makes `right` and `bottom` its width and height.
        Json st = s.wait_for([&](const Json& st) {
            RECT client{};
            GetClientRect(handle, &client);
            auto b = st.value("bounds", Json::array());
            return b.size() == 4 && b[2] == client.right && b[3] == client.bottom;
        });
        RECT client{};
        GetClientRect(handle, &client);
        auto b = st.value("bounds", Json::array());
        fills = b.size() == 4 && b[0] == 0 && b[1] == 0 && b[2] == client.right && b[3] == client.bottom;
    });
    ASSERT_TRUE(h.ran) << h.ran.error();
    EXPECT_EQ(first, std::make_pair(800, 600));
    EXPECT_EQ(shrunk, std::make_pair(640, 480));  // the minimum holds
    EXPECT_EQ(title, L"vantor · 广告情报");
    EXPECT_TRUE(fills) << "the web view follows the client area";
    // Centred on the work area.
    EXPECT_LE(std::abs((outer.left + outer.right) / 2 - (work.left + work.right) / 2), 1);
    // Halving whole numbers drops the remainder, so an exactly centred window may still be one
    // pixel off.
    EXPECT_LE(std::abs((outer.top + outer.bottom) / 2 - (work.top + work.bottom) / 2), 1);
    // Closing the window ended the loop (run returned) and closed the view.
    EXPECT_EQ(h.final_state.value("closed", false), true);
    EXPECT_FALSE(IsWindow(handle));
}

TEST(WebView2Host, DevelopmentBuildLoadsTheDevServerWithTheSameBridge) {
    HostRun h;
    // Changed after the constructor and before `run`, which is when the App receives the
    // configuration.
    h.config.dev_url = "http://localhost:5173";
    h.config.devtools = true;
    Json outside;
    h.run([&](StandIn& s) { outside = s.call({{"op", "navigate"}, {"uri", "https://evil.example/"}}); });
    ASSERT_TRUE(h.ran) << h.ran.error();
    const Json& s = h.final_state;
    EXPECT_EQ(s["navigations"], Json::array({"http://localhost:5173"}));
    // With a development server the pages come over HTTP, so the host must not register to answer
    // requests from the embedded files.
    EXPECT_FALSE(s.contains("resource_filters"));
    std::string script = s["document_scripts"][0];
    EXPECT_NE(script.find("ORIGIN = \"http://localhost:5173\""), std::string::npos);
    EXPECT_EQ(s["settings"]["devtools"], true);
    // Loading from the development server does not loosen the navigation rule: a foreign address
    // is still refused.
    EXPECT_FALSE(outside.value("navigated", true));
}

TEST(WebView2Host, EnvironmentRefusedFailsTheStartWithTheReason) {
    vantor::wintest::ScopedEnv refuse(L"VANTOR_STANDIN_REFUSE", L"1");
    vantor::wintest::ScopedEnv quiet(L"VANTOR_NO_DIALOG", L"1");
    HostRun h;
    // Created directly and not through `HostRun::run`, whose driver needs an engine to attach to.
    // Here `h` only supplies the configuration, and `run` has to return by itself with an error.
    auto app = App::create(nullptr, nullptr);
    Status ran = app->run(h.config);
    ASSERT_FALSE(ran);
    EXPECT_NE(ran.error().find("无法创建 WebView2 环境"), std::string::npos) << ran.error();
    // The message has to name both the step that failed and the code it failed with.
    EXPECT_NE(ran.error().find("0x80070005"), std::string::npos) << ran.error();
}

}  // namespace
