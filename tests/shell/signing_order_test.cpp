// The device-key commands in the real window, with a device key that holds
// its first signature until the page lets it go: the window keeps answering
// other commands meanwhile, and the key commands are answered in call order,
// each with its own payload's result. Quitting while signatures are queued
// ends the run; the one in hand finishes on its own, the rest never start.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_state.h"
#include "core/base64.h"
#include "core/crypto.h"
#include "core/json.h"
#include "core/panic.h"
#include "identity/key_texts.h"
#include "identity/public_key_format.h"
#include "identity/support/key_env.h"
#include "platform/device_key.h"
#include "shell/setup.h"
#include "webview/app.h"
#include "webview/support/test_page.h"

using namespace vantor;

namespace {

using Digest = platform::DeviceKeyDigest;
using Clock = std::chrono::steady_clock;

// Long enough for any machine to reach the page's release; on a window
// that waits for the key, the hold ends here and the test fails.
constexpr auto kHoldDeadline = std::chrono::seconds(30);
const std::string kKeyFailure = "签名被设备拒绝";

std::vector<std::uint8_t> fake_der() {
    std::array<std::uint8_t, 32> x{}, y{};
    for (int i = 0; i < 32; ++i) x[i] = static_cast<std::uint8_t>(i + 7), y[i] = static_cast<std::uint8_t>(i + 90);
    return platform::p256_public_key_der(x, y);
}

Digest digest_of(const std::string& message) {
    return crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

// The stand-in's signature: the digest twice, so each answer names its payload.
std::string signature_text(const Digest& d) {
    std::vector<std::uint8_t> sig(d.begin(), d.end());
    sig.insert(sig.end(), d.begin(), d.end());
    return base64url_encode(sig);
}

// What the key and the page share. The key's first signature waits until
// the page releases it (or the deadline passes).
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool held = false, released = false, timed_out = false;
    std::optional<Answer> asked;  // the page's "held" call, answered once the key holds
    std::set<Digest> refused, panicking;
    int signed_count = 0, finished = 0;  // calls that got past the hold
    std::thread::id key_thread;

    void answer_held(std::unique_lock<std::mutex>& lock) {
        if (!asked || (!held && !released)) return;
        Answer a = std::move(*asked);
        asked.reset();
        bool now = held;
        lock.unlock();
        a.resolve(now ? "true" : "false");
        lock.lock();
    }
};

class HeldKey : public platform::DeviceKey {
public:
    explicit HeldKey(std::shared_ptr<Gate> g) : g_(std::move(g)) {}
    Result<std::vector<std::uint8_t>> public_key_der() override { return fake_der(); }
    platform::DeviceKeyResult<platform::DeviceKeySignature> sign_digest(const Digest& digest) override {
        std::unique_lock lock(g_->m);
        g_->key_thread = std::this_thread::get_id();
        if (!g_->released) {
            g_->held = true;
            g_->answer_held(lock);
            if (!g_->cv.wait_for(lock, kHoldDeadline, [&] { return g_->released; })) {
                g_->timed_out = true;
                g_->released = true;
            }
            g_->held = false;
        }
        ++g_->signed_count;
        ++g_->finished;  // past the hold; what follows takes no time
        g_->cv.notify_all();
        if (g_->panicking.contains(digest)) {
            lock.unlock();
            panic("设备密钥在签名中途崩溃");
        }
        if (g_->refused.contains(digest)) return fail(kKeyFailure);
        platform::DeviceKeySignature sig{};
        for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = digest[i % digest.size()];
        return sig;
    }

private:
    std::shared_ptr<Gate> g_;
};

// PLAN is the calls, made at once without waiting; then, while the first
// signature is held, another command; then the release.
constexpr const char* kPage = R"JS(
(async () => {
  const V = window.__VANTOR__;
  const plan = PLAN;
  const settled = [];
  const calls = plan.map((p, i) =>
    V.invoke(p.cmd, p.cmd === 'sign_message' ? { message: p.message } : {}).then(
      (v) => { settled.push(i); return ['ok', v]; },
      (e) => { settled.push(i); return ['err', e]; }));
  const out = { settled };
  out.held = await V.invoke('held', {});
  out.listedWhileHeld = await V.invoke('sidecar_list', {});
  out.settledWhileHeld = settled.length;
  if (QUIT) return V.invoke('quit', {});
  await V.invoke('release', {});
  out.results = await Promise.all(calls);
  await V.invoke('report', out);
})();
)JS";

struct Step {
    std::string cmd;
    std::string message;  // sign_message only
};

struct PageRun {
    Json report;
    bool finished = false;
};

std::string page_script(const std::vector<Step>& plan, bool quit) {
    Json calls = Json::array();
    for (const auto& s : plan) {
        Json c = {{"cmd", s.cmd}};
        if (s.cmd == "sign_message") c["message"] = s.message;
        calls.push_back(c);
    }
    std::string page = kPage;
    page.replace(page.find("PLAN"), 4, to_compact(calls));
    page.replace(page.find("QUIT"), 4, quit ? "true" : "false");
    return page;
}

// The shell's own commands behind the test's four, with the gated key.
std::shared_ptr<webview::App> make_app(std::shared_ptr<Gate> gate, std::shared_ptr<AppState> state, PageRun& run) {
    state->device_key = [gate](std::string_view) -> Result<platform::DeviceKeyPtr> {
        return std::make_unique<HeldKey>(gate);
    };
    state->signing_key = state->device_key;
    return webview::App::create(
        [gate, &run](webview::App& a, webview::Request& req, Answer r) {
            if (req.command == "held") {
                std::unique_lock lock(gate->m);
                gate->asked = std::move(r);
                gate->answer_held(lock);
            } else if (req.command == "release") {
                {
                    std::lock_guard lock(gate->m);
                    gate->released = true;
                }
                gate->cv.notify_all();
                r.resolve("null");
            } else if (req.command == "report") {
                run.report = req.args;
                run.finished = true;
                r.resolve("null");
                a.quit();
            } else if (req.command == "quit") {
                run.finished = true;
                r.resolve("null");
                a.quit();
            } else {
                shell::handle_command(a, req, std::move(r));
            }
        },
        [state](webview::App& a) -> Status {
            a.manage(state);
            return {};
        });
}

std::vector<Step> varied_plan() {
    const std::string huge(200'000, 'x');
    const std::vector<std::string> payloads = {
        "GET|/api/gads/ads?page=1&pageSize=24|e3b0c442|1760000000000|0f1e2d3c|dev-7f3a",
        "",
        "广告素材 · 第 3 页（全角）",
        "a|b|c\n\t\"引号\"\\",
        "🙂 emoji and 𝄞",
        huge,
        "POST|/api/sessions|9f86d081|1760000000001|aa55|dev-7f3a",
    };
    std::vector<Step> plan;
    for (int i = 0; i < 48; ++i) {
        if (i == 6 || i == 30) plan.push_back({"identity_info", ""});
        if (i == 24) plan.push_back({"identity_ensure", ""});
        if (i == 11) plan.push_back({"sign_message", "panic: mid-signature"});
        if (i == 9 || i == 36) plan.push_back({"sign_message", std::string("refuse: ").append(std::to_string(i))});
        std::string payload = payloads[i % payloads.size()];
        if (i % 3) payload.append("#").append(std::to_string(i));
        plan.push_back({"sign_message", payload});
    }
    return plan;
}

TEST(SigningOrder, WindowAnswersWhileTheKeyHoldsAndKeyCommandsAnswerInCallOrder) {
    testing_support::KeyEnv env;
    auto gate = std::make_shared<Gate>();
    const auto plan = varied_plan();
    for (const auto& s : plan) {
        if (s.message.starts_with("refuse:")) gate->refused.insert(digest_of(s.message));
        if (s.message.starts_with("panic:")) gate->panicking.insert(digest_of(s.message));
    }
    vantor::testing::TestAssets assets;
    assets.add_script_page(page_script(plan, false));
    PageRun run;
    auto state = std::make_shared<AppState>();
    auto app = make_app(gate, state, run);
    ::testing::internal::CaptureStderr();  // the panic's report
    const bool ran = vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran && run.finished) << "the page never reported";
    const Json& r = run.report;

    EXPECT_EQ(r["held"], true) << "the window did not answer while the key was signing";
    EXPECT_EQ(r["listedWhileHeld"], Json::array());
    EXPECT_EQ(r["settledWhileHeld"], 0) << "a key command was answered before the held signature";
    EXPECT_FALSE(gate->timed_out) << "the held signature ran out its deadline: the page could not release it";
    EXPECT_NE(gate->key_thread, std::thread::id{});

    std::vector<int> in_call_order(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) in_call_order[i] = static_cast<int>(i);
    EXPECT_EQ(r["settled"].get<std::vector<int>>(), in_call_order);

    // Each answer is its own call's, with what was known when it ran: before
    // identity_ensure a refused device-key signature falls back to the
    // software key (none made yet), after it the reported key's failure shows.
    const Json ensured = {{"pubkey_pem", identity::pem_from_der(fake_der())},
                          {"fp", identity::fingerprint_from_pem(identity::pem_from_der(fake_der()))},
                          {"backend", "tpm"},
                          {"key_name", "vantor-device-p256"}};
    bool reported = false;
    ASSERT_EQ(r["results"].size(), plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + plan[i].cmd + " " + plan[i].message.substr(0, 40));
        const Json& got = r["results"][i];
        Json want;
        if (plan[i].cmd == "identity_info") want = {"ok", reported ? ensured : Json(nullptr)};
        else if (plan[i].cmd == "identity_ensure") want = {"ok", ensured}, reported = true;
        else if (plan[i].message.starts_with("panic:")) want = {"err", "命令 sign_message 没有应答"};
        else if (plan[i].message.starts_with("refuse:"))
            want = {"err", reported ? std::string(identity::kTpmSignFailed) + kKeyFailure
                                    : std::string(identity::kSeedReadFailed) + testing_support::file_not_found_text()};
        else want = {"ok", signature_text(digest_of(plan[i].message))};
        EXPECT_EQ(got, want);
    }
    EXPECT_NE(err.find("设备密钥在签名中途崩溃"), std::string::npos) << err;
}

TEST(SigningOrder, QuittingWithSignaturesQueuedEndsTheRun) {
    testing_support::KeyEnv env;
    auto gate = std::make_shared<Gate>();
    std::vector<Step> plan;
    for (int i = 0; i < 20; ++i) plan.push_back({"sign_message", "queued " + std::to_string(i)});
    vantor::testing::TestAssets assets;
    assets.add_script_page(page_script(plan, true));
    PageRun run;
    auto state = std::make_shared<AppState>();
    std::weak_ptr<AppState> state_seen = state;
    auto app = make_app(gate, std::move(state), run);
    ASSERT_TRUE(vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets)) && run.finished);
    app.reset();

    // The signature in hand still runs to its end, with AppState alive
    // until then; nothing queued behind it starts.
    {
        std::unique_lock lock(gate->m);
        EXPECT_TRUE(gate->held);
        gate->released = true;
        gate->cv.notify_all();
        EXPECT_TRUE(gate->cv.wait_for(lock, kHoldDeadline, [&] { return gate->finished == 1; }));
    }
    const auto deadline = Clock::now() + kHoldDeadline;
    while (!state_seen.expired() && Clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(state_seen.expired()) << "AppState kept after the last task ended";
    std::lock_guard lock(gate->m);
    EXPECT_EQ(gate->signed_count, 1);
    EXPECT_FALSE(gate->timed_out);
}

}  // namespace
