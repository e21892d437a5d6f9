// Dispatch of the twelve names: exact names, the bridge's own refusals naming
// command and key, sync and async placement, compact JSON.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "platform/os.h"
#include "support/test_env.h"

using namespace vantor;
using commands::CommandContext;
using testing_support::set_env;
using testing_support::unset_env;

namespace {

// What one dispatch did. `reply` keeps the last answer, so `replies` is what shows a second one;
// `spawned` counts tasks offered to the async spawner, including those it turned down.
struct Outcome {
    std::optional<Result<std::string>> reply;
    int replies = 0;
    int spawned = 0;
};

// Dispatches one command and collects its outcome. The spawner runs the task inline, so an async
// command has answered before this returns; with `run_async` false it refuses the task without
// running it. The lambdas refer to locals here, so nothing may keep them past the return.
// `spawn_in_order` stays unset, which leaves the signer's commands to run at once.
Outcome call(std::string_view name, const char* args_json, AppState* state, bool run_async = true) {
    Outcome o;
    CommandContext ctx;
    ctx.state = state;
    ctx.spawn_async = [&](std::function<void()> task) {
        ++o.spawned;
        if (run_async) task();
        return run_async;
    };
    commands::dispatch(name, Json::parse(args_json), ctx, Answer([&](Result<std::string> r) {
        o.reply = r;
        ++o.replies;
    }, "unanswered"));
    return o;
}

// The table itself refuses a name it does not hold, naming it.
TEST(CommandTable, UnknownAndCaseDifferingNamesAreRefused) {
    AppState state;
    // Near misses of real names: other case, a trailing space, a trailing newline, and the empty
    // name. Matching must not trim or fold, and the error repeats the name exactly as it came.
    for (const char* name : {"nope", "Identity_info", "IDENTITY_INFO", "sidecar_list ", "", "sign_message\n"}) {
        SCOPED_TRACE(name);
        auto o = call(name, "{}", &state);
        EXPECT_EQ(o.replies, 1);
        ASSERT_TRUE(o.reply.has_value());
        ASSERT_FALSE(o.reply->has_value());
        EXPECT_EQ(o.reply->error(), std::string("未知命令: ") + name);
        EXPECT_EQ(o.spawned, 0);
    }
}

TEST(CommandTable, EveryNameOnceWithItsPlaceAndNeeds) {
    std::vector<std::string> names;
    for (const auto& c : commands::command_table()) names.emplace_back(c.name);
    // Comparing whole vectors catches a missing, doubled or moved entry alike, so a new command
    // has to be added here at its place in the table.
    EXPECT_EQ(names, (std::vector<std::string>{"identity_info", "identity_ensure", "sign_message", "hello_verify",
                                               "hello_available", "guard_report", "assert_no_bypass", "sidecar_start",
                                               "sidecar_list", "sidecar_cancel", "open_external",
                                               "set_capture_protection", "update_check", "update_install"}));
    for (const auto& c : commands::command_table()) {
        SCOPED_TRACE(std::string(c.name));
        const bool async = c.name == "hello_verify" || c.name == "hello_available" || c.name.starts_with("update_");
        // What reaches the device key or the identity cache goes through the signer.
        const bool in_order = c.name == "identity_info" || c.name == "identity_ensure" || c.name == "sign_message" ||
                              c.name == "guard_report";
        // Both flags are false for a command such as open_external, which must then have a `runs`
        // value that is neither async nor in_order.
        EXPECT_EQ(c.runs == commands::Runs::async, async);
        EXPECT_EQ(c.runs == commands::Runs::in_order, in_order);
        EXPECT_NE(c.handler, nullptr);
    }
}

// An absent key and a key of the wrong type get different messages. An explicit null counts as the
// wrong type, not as absent, and a valid `name` does not hide a bad `apiBase` after it.
TEST(CommandTable, ArgumentFaultsAreRefusedNamingCommandAndKey) {
    AppState state;
    struct Case {
        const char* name;
        const char* args;
        const char* must_contain;
    } cases[] = {
        {"sign_message", "{}", "sign_message 缺少参数 message"},
        {"sign_message", R"({"message":5})", "sign_message 的参数 message 类型错误"},
        {"hello_verify", R"({"message":null})", "hello_verify 的参数 message 类型错误"},
        {"set_capture_protection", R"({"enabled":"true"})", "set_capture_protection 的参数 enabled 类型错误"},
        {"set_capture_protection", "{}", "set_capture_protection 缺少参数 enabled"},
        {"open_external", R"({"url":["http://x"]})", "open_external 的参数 url 类型错误"},
        {"sidecar_start", R"({"apiBase":"http://x"})", "sidecar_start 缺少参数 name"},
        {"sidecar_start", R"({"name":"w","apiBase":5})", "sidecar_start 的参数 apiBase 类型错误"},
        {"sidecar_cancel", R"({"name":{}})", "sidecar_cancel 的参数 name 类型错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        auto o = call(c.name, c.args, &state);
        ASSERT_EQ(o.replies, 1);
        ASSERT_TRUE(o.reply.has_value());
        ASSERT_FALSE(o.reply->has_value());
        EXPECT_NE(o.reply->error().find(c.must_contain), std::string::npos) << o.reply->error();
        EXPECT_EQ(o.spawned, 0);  // refused before any body or task
    }
}

// With a null state the command must answer with an error instead of touching the pointer.
TEST(CommandTable, MissingStateIsRefusedNamingIt) {
    for (const char* name : {"identity_info", "identity_ensure", "guard_report", "sidecar_list"}) {
        SCOPED_TRACE(name);
        auto o = call(name, "{}", nullptr);
        ASSERT_TRUE(o.reply.has_value());
        ASSERT_FALSE(o.reply->has_value());
        EXPECT_EQ(o.reply->error(), std::string("命令 ") + name + " 缺少托管状态 AppState");
    }
}

TEST(CommandTable, EmptyFormsAndCompactResults) {
    AppState state;
    // assert_no_bypass looks at the process environment, so a variable inherited from the
    // developer's shell would turn its expected result into a refusal. The names for both web
    // views are cleared, whatever the system.
    unset_env("WEBKIT_INSPECTOR_SERVER");
    unset_env("WEBKIT_INSPECTOR_HTTP_SERVER");
    unset_env("GTK_DEBUG");
    for (const char* name : {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                             "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"})
        unset_env(name);
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"identity_info", "null"},
        {"sidecar_list", "[]"},
        {"assert_no_bypass", R"({"bypass_env":[],"devtools_port":false})"},
        {"sidecar_cancel", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only sidecar_cancel needs an argument. No sidecar was started in this fresh state, so
        // cancelling "none" yields false rather than an error.
        auto o = call(c.name, c.name == std::string("sidecar_cancel") ? R"({"name":"none"})" : "{}", &state);
        ASSERT_TRUE(o.reply && o.reply->has_value()) << (o.reply ? o.reply->error() : "no reply");
        // The first star opens the optional, the second the Result; the JSON text is compared byte
        // for byte, so added whitespace would fail.
        EXPECT_EQ(**o.reply, c.expected);
    }
    // Extra keys are ignored, not refused.
    auto o = call("sidecar_list", R"({"extra":1})", &state);
    ASSERT_TRUE(o.reply && o.reply->has_value());
}

TEST(CommandTable, OnlyTheVerificationCommandsRunOnTheWorkerPool) {
    AppState state;
    auto verify = call("hello_verify", R"({"message":"请验证"})", &state);
    auto available = call("hello_available", "{}", &state);
    auto list = call("sidecar_list", "{}", &state);
    EXPECT_EQ(verify.spawned, 1);
    EXPECT_EQ(available.spawned, 1);
    EXPECT_EQ(list.spawned, 0);
    // Only the presence of an answer is checked, since whether verification succeeds or is
    // available depends on the machine.
    EXPECT_TRUE(verify.reply.has_value());
    EXPECT_TRUE(available.reply.has_value());
    // A pool that cannot take the task still answers.
    auto refused = call("hello_available", "{}", &state, false);
    // The spawner returned false and the task never ran, yet the caller gets an error. Unlike the
    // signer's commands, the body is not run in place as a fallback.
    ASSERT_TRUE(refused.reply.has_value());
    EXPECT_FALSE(refused.reply->has_value());
}

// The signer's tasks are answered when they run, in the order they were
// handed in; a signer that cannot take one leaves the body to run at once.
TEST(CommandTable, DeviceKeyCommandsGoToTheSignerElseRunAtOnce) {
    // A fresh data directory and a TPM path that does not exist leave no key to be found, so
    // sign_message fails with a predictable text. Declared before `state`, these three are
    // destroyed after it.
    testing_support::TempDir dir("vantor-signer-table");
    testing_support::ScopedEnv data("LOCALAPPDATA", testing_support::utf8_of(dir.path()));
    testing_support::ScopedEnv no_tpm("VANTOR_TPM_TCTI", "device:/nonexistent/tpmrm0");
    AppState state;
    std::vector<std::function<void()>> queued;
    std::vector<std::string> answers;
    CommandContext ctx;
    ctx.state = &state;
    bool accept = true;
    // Holds tasks back instead of running them, so the test decides when the signer works; with
    // `accept` false the task is dropped and the refusal reported.
    ctx.spawn_in_order = [&](std::function<void()> task) {
        if (accept) queued.push_back(std::move(task));
        return accept;
    };
    auto send = [&](std::string_view name, const char* args) {
        // The name is copied into the answer because a queued task replies after `send` has
        // returned, when its parameter is gone.
        commands::dispatch(name, Json::parse(args), ctx, Answer([&, name = std::string(name)](Result<std::string> r) {
            answers.push_back(name + (r ? " ok" : " " + r.error()));
        }, "unanswered"));
    };
    send("sign_message", R"({"message":"m"})");
    send("identity_info", "{}");
    send("sidecar_list", "{}");  // not the signer's: answered at once
    // Two of the three commands wait in the queue, and neither has answered yet.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(answers, (std::vector<std::string>{"sidecar_list ok"}));
    for (auto& task : queued) task();
    queued.clear();
    // sidecar_list was sent last but comes first, as it never queued; the other two follow in the
    // order they were sent. The failure of sign_message does not keep identity_info from
    // succeeding.
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "sidecar_list ok",
                           "sign_message 读不到软件密钥: " + testing_support::file_not_found_text(),
                           "identity_info ok",
                       }));

    answers.clear();
    // From here the signer refuses, so the answer has to be there as soon as `send` returns, with
    // nothing left in the queue.
    accept = false;
    send("identity_info", "{}");
    EXPECT_EQ(answers, (std::vector<std::string>{"identity_info ok"}));
    EXPECT_TRUE(queued.empty());
}

TEST(CommandTable, AssertNoBypassRejectsWithTheReason) {
    // A debugging port asked for through the web view's own variable.
    const bool linux = platform::current_os() == platform::Os::linux;
    // Each system's web view reads a different variable, so the test sets the one that matters
    // where it runs.
    const std::string var = linux ? "WEBKIT_INSPECTOR_SERVER" : "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
    set_env(var, linux ? "127.0.0.1:9222" : "--remote-debugging-port=9222");
    AppState state;
    auto o = call("assert_no_bypass", "{}", &state);
    // Cleared before the assertions: a failing ASSERT returns from the test at once and would
    // leave the variable set for the tests after it.
    unset_env(var);
    ASSERT_TRUE(o.reply.has_value());
    ASSERT_FALSE(o.reply->has_value());
    EXPECT_NE(o.reply->error().find(var), std::string::npos);
}

}  // namespace
