// The identity commands through the table: JSON forms and the cache they
// share through AppState.
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/command_table.h"
#include "identity/identity_service.h"
#include "identity/support/key_env.h"
#include "support/test_env.h"

namespace vantor::commands {
namespace {

// The command's answer, as the page would get it.
Result<Json> invoke(AppState& state, std::string_view name, const Json& args = Json::object()) {
    // spawn_async stays unset, which suits the four commands used here because they run
    // synchronously; a command placed on the worker pool would need it filled in.
    CommandContext ctx;
    ctx.state = &state;
    // Starts as a failure, so a callback that never fires reads as an error and not as an empty
    // success.
    Result<std::string> answer = fail("no reply");
    dispatch(name, args, ctx, Answer([&](Result<std::string> r) { answer = std::move(r); }, "no reply"));
    if (!answer) return fail(answer.error());
    return Json::parse(*answer);
}
// A refusal turns into the string "error", so it can't be mistaken for the null that means no
// identity yet.
Json identity_info(AppState& state) { return invoke(state, "identity_info").value_or(Json("error")); }
Result<Json> identity_ensure(AppState& state) { return invoke(state, "identity_ensure"); }
Result<std::string> sign_message(AppState& state, const std::string& message) {
    auto r = invoke(state, "sign_message", Json{{"message", message}});
    if (!r) return fail(r.error());
    // The reply is a JSON string; reading it as std::string drops the quotes, so lengths checked
    // later count the signature alone.
    return r->get<std::string>();
}
Json guard_report(AppState& state) { return invoke(state, "guard_report").value_or(Json::object()); }

TEST(IdentityCommands, InfoNullUntilFilledThenSameAsEnsure) {
    testing_support::KeyEnv env;
    AppState state;
    EXPECT_TRUE(identity_info(state).is_null());
    testing::internal::CaptureStderr();
    auto sig_before = sign_message(state, "x");
    identity::run_identity_warmup(state.identity_cache);
    testing::internal::GetCapturedStderr();
    // Checked only after the capture has ended, since an early return from ASSERT would leave
    // stderr redirected.
    ASSERT_FALSE(sig_before);
    EXPECT_EQ(sig_before.error(), "读不到软件密钥: " + testing_support::file_not_found_text());

    // Read before identity_ensure is called, so a filled value here can only come from the
    // warm-up.
    Json info = identity_info(state);
    auto ensured = identity_ensure(state);
    ASSERT_TRUE(ensured) << ensured.error();
    EXPECT_EQ(to_compact(info), to_compact(*ensured));
    std::vector<std::string> keys;
    for (auto it = ensured->begin(); it != ensured->end(); ++it) keys.push_back(it.key());
    // The keys are not in alphabetical order, so this also pins the order in which they are
    // written.
    EXPECT_EQ(keys, (std::vector<std::string>{"pubkey_pem", "fp", "backend", "key_name"}));
    EXPECT_EQ((*ensured)["backend"], "software");

    auto sig = sign_message(state, "");
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->size(), 86u);
}

TEST(IdentityCommands, GuardReportBackendFromTheIdentityCache) {
    AppState state;
    EXPECT_EQ(guard_report(state)["backend"], "unknown") << "before the warm-up";

    // Fills the slot directly, so the report must take its backend from the cache and not from a
    // key.
    state.identity_cache.with(
        [](auto& slot) { slot = identity::IdentityInfo{"pem", "fp", "software", "software-ed25519"}; });
    EXPECT_EQ(guard_report(state)["backend"], "software");

    try {
        // The exception unwinds while the lock is held, which is what poisons the cache.
        auto held = state.identity_cache.lock();
        throw std::runtime_error("holder fails");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(state.identity_cache.poisoned());
    // The slot was last set to "software", yet a poisoned cache must report the same "unknown" as
    // an empty one.
    EXPECT_EQ(guard_report(state)["backend"], "unknown") << "poisoned lock";
}

}  // namespace
}  // namespace vantor::commands
