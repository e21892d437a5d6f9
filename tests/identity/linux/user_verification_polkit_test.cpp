// User verification against a private message bus with a stand-in polkit
// authority.
#include <gio/gio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "identity/user_verification.h"
#include "support/linux/private_bus.h"

extern char** environ;

namespace vantor::identity {
namespace {

using vantor::testing::PrivateBus;

enum class Answer { kAuthorize, kDismiss, kDeny, kChallenge, kCancelledError, kFailedError };

// The argument signatures here have to agree with the format strings in on_call, which unpacks the
// parameters and builds both replies by hand.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.PolicyKit1.Authority">
    <method name="CheckAuthorization">
      <arg type="(sa{sv})" name="subject" direction="in"/>
      <arg type="s" name="action_id" direction="in"/>
      <arg type="a{ss}" name="details" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="s" name="cancellation_id" direction="in"/>
      <arg type="(bba{ss})" name="result" direction="out"/>
    </method>
    <method name="EnumerateActions">
      <arg type="s" name="locale" direction="in"/>
      <arg type="a(ssssssuuua{ss})" name="action_descriptions" direction="out"/>
    </method>
  </interface>
</node>)xml";

// Owns org.freedesktop.PolicyKit1 on the bus and answers as told, on its own
// thread and main context; records what the caller asked.
class StandInAuthority {
public:
    // Every field but calls describes the latest CheckAuthorization request; calls adds up over
    // the life of the object.
    struct Seen {
        std::string sender, subject_kind, subject_name, action_id;
        guint32 flags = 0;
        std::size_t details = 0;
        int calls = 0;
    };

    // service_ is also built last, so the mutex, the answer and the record exist before its thread
    // can deliver a first call.
    StandInAuthority(const std::string& address, bool lists_action)
        : lists_action_(lists_action),
          service_(address, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority", kIntrospection,
                   [this](const gchar* sender, const gchar* method, GVariant* params, GDBusMethodInvocation* inv) {
                       on_call(sender, method, params, inv);
                   }) {}
    bool owns_name() const { return service_.owns_name(); }
    void answer(Answer a) {
        std::lock_guard l(m_);
        answer_ = a;
    }
    // Returns a copy, so the caller can compare fields without holding the mutex.
    Seen seen() {
        std::lock_guard l(m_);
        return seen_;
    }

private:
    // Each path sends exactly one reply through inv, since the g_dbus_method_invocation_return
    // functions take ownership of it.
    void on_call(const gchar* sender, const gchar* method, GVariant* params, GDBusMethodInvocation* inv) {
        auto* self = this;
        // Returns before seen_ is touched, so listing actions does not raise calls.
        if (std::string(method) == "EnumerateActions") {
            GVariantBuilder actions;
            g_variant_builder_init(&actions, G_VARIANT_TYPE("a(ssssssuuua{ss})"));
            auto add = [&](const char* id) {
                GVariantBuilder ann;
                // Left empty; adding it to the entry consumes the builder, so it needs no clear.
                g_variant_builder_init(&ann, G_VARIANT_TYPE("a{ss}"));
                g_variant_builder_add(&actions, "(ssssssuuua{ss})", id, "d", "m", "v", "", "", 0u, 0u, 3u, &ann);
            };
            // Listed in both modes, so the reply is never empty and a client has to look for its
            // own action id.
            add("org.example.other");
            if (self->lists_action_) add("com.vantor.desktop.verify-user");
            g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ssssssuuua{ss}))", &actions));
            return;
        }
        const char* kind = nullptr;
        GVariant* subject_details = nullptr;
        const char* action = nullptr;
        GVariantIter* details = nullptr;
        guint32 flags = 0;
        const char* cancel_id = nullptr;
        // The &s strings point into params and are not freed, while @a{sv} yields a new reference
        // and a{ss} an allocated iterator, both released below.
        g_variant_get(params, "((&s@a{sv})&sa{ss}u&s)", &kind, &subject_details, &action, &details, &flags, &cancel_id);
        Answer answer;
        {
            // The request is recorded before the reply goes out, so a test that has its result
            // already sees this call in seen(). The answer is copied out so that replying happens
            // without the lock.
            std::lock_guard l(self->m_);
            auto& s = self->seen_;
            s.sender = sender;
            s.subject_kind = kind;
            const char* name = nullptr;
            // The name points into subject_details, so it is copied before the unref below. A
            // missing name becomes an empty string, which cannot match the sender.
            s.subject_name = g_variant_lookup(subject_details, "name", "&s", &name) ? name : "";
            s.action_id = action;
            s.flags = flags;
            s.details = g_variant_iter_n_children(details);
            ++s.calls;
            answer = self->answer_;
        }
        g_variant_unref(subject_details);
        g_variant_iter_free(details);

        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a{ss}"));
        switch (answer) {
        case Answer::kCancelledError:
            g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.PolicyKit1.Error.Cancelled",
                                                       "Authorization request was cancelled");
            // Only the normal reply at the end consumes the builder, so each error path has to
            // clear it itself.
            g_variant_builder_clear(&out);
            return;
        case Answer::kFailedError:
            g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.PolicyKit1.Error.Failed",
                                                       "Action com.vantor.desktop.verify-user is not registered");
            g_variant_builder_clear(&out);
            return;
        case Answer::kDismiss:
            g_variant_builder_add(&out, "{ss}", "polkit.dismissed", "true");
            break;
        default:
            break;
        }
        // The two flags are authorized and challenge: kAuthorize sends (true, false), kChallenge
        // (false, true), and kDeny (false, false) with no details. kDismiss has the same flags as
        // kDeny, and only the polkit.dismissed entry tells them apart.
        g_dbus_method_invocation_return_value(
            inv, g_variant_new("((bba{ss}))", answer == Answer::kAuthorize, answer == Answer::kChallenge, &out));
    }

    bool lists_action_;
    std::mutex m_;
    Answer answer_ = Answer::kAuthorize;
    Seen seen_;
    // Last: its thread, which calls on_call, is joined before the state above goes.
    vantor::testing::BusService service_;
};

class UserVerificationBus : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs against an empty
        // address.
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
    }
    void TearDown() override { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    PrivateBus bus_;
};

TEST_F(UserVerificationBus, AnswersOfTheAuthority) {
    StandInAuthority authority(bus_.address(), true);
    ASSERT_TRUE(authority.owns_name());
    struct Case {
        Answer answer;
        const char* result;
    } cases[] = {
        {Answer::kAuthorize, "verified"},
        {Answer::kDismiss, "canceled"},
        {Answer::kCancelledError, "canceled"},
        {Answer::kDeny, "policy_disabled"},
        {Answer::kChallenge, "not_configured"},  // no authentication agent to ask the user
    };
    int calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        authority.answer(c.answer);
        auto r = verify_user("  绑定设备到 vantor · 验证是本人  ");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.result);
        auto seen = authority.seen();
        // One verify_user call must cost exactly one CheckAuthorization, so the count runs from 1
        // to 5 over the table.
        EXPECT_EQ(seen.calls, ++calls);
        EXPECT_EQ(seen.action_id, "com.vantor.desktop.verify-user");
        EXPECT_EQ(seen.flags, 1u);  // user interaction allowed
        EXPECT_EQ(seen.subject_kind, "system-bus-name");
        EXPECT_EQ(seen.subject_name, seen.sender);  // the caller asks about itself
        // The prompt text passed to verify_user is not forwarded as details.
        EXPECT_EQ(seen.details, 0u);
    }
    auto available = user_verification_available();
    ASSERT_TRUE(available) << available.error();
    EXPECT_TRUE(*available);
}

// Unlike the Cancelled error, which maps to a result, this one comes back as an error: a prefix,
// the authority's message, then the D-Bus error name in brackets.
TEST_F(UserVerificationBus, AuthorityErrorIsTheWaitText) {
    StandInAuthority authority(bus_.address(), true);
    authority.answer(Answer::kFailedError);
    auto r = verify_user("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "等待 polkit 返回失败: Action com.vantor.desktop.verify-user is not registered "
              "(org.freedesktop.PolicyKit1.Error.Failed)");
}

TEST_F(UserVerificationBus, ActionNotInstalledIsUnavailable) {
    StandInAuthority authority(bus_.address(), false);
    auto available = user_verification_available();
    ASSERT_TRUE(available) << available.error();
    EXPECT_FALSE(*available);
}

// The bus works but nobody owns the polkit name. That counts as an answer, no_device, and not as
// an error.
TEST_F(UserVerificationBus, NoAuthorityOnTheBus) {
    auto r = verify_user("");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "no_device");
    auto available = user_verification_available();
    ASSERT_TRUE(available) << available.error();
    EXPECT_FALSE(*available);
}

TEST(UserVerification, NoBusAtAll) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantor-test-bus", 1);
    auto r = verify_user("验证");
    auto available = user_verification_available();
    // Unset before the assertions, because a failing ASSERT returns at once and would leave the
    // dead address set for later tests in the process.
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "no_device");
    ASSERT_TRUE(available);
    EXPECT_FALSE(*available);
}

}  // namespace
}  // namespace vantor::identity
