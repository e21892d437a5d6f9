#include <string>

#include "platform/linux/system_bus.h"
#include "platform/user_consent.h"

// polkit over the system bus, on a private connection per call (system_bus.h).
//
// Caller-supplied details (such as a custom message) are honoured by polkit
// only for privileged callers, so the dialog shows the message of the action
// file (data/com.vantor.desktop.policy).
namespace vantor::platform {

namespace {

constexpr const char* kAuthorityName = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthorityInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr const char* kActionId = "com.vantor.desktop.verify-user";
constexpr const char* kCancelledError = "org.freedesktop.PolicyKit1.Error.Cancelled";
constexpr guint32 kAllowUserInteraction = 1;

constexpr const char* kRequestFailed = "调用 polkit 失败: ";
constexpr const char* kWaitFailed = "等待 polkit 返回失败: ";
constexpr const char* kAvailabilityFailed = "查询失败: ";
constexpr const char* kAvailabilityWaitFailed = "等待失败: ";

using dbus::CString;
using dbus::Error;
using dbus::SystemBus;
using dbus::Variant;

bool authority_absent(const GError* e) {
    return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

bool remote_error_is(const GError* e, const char* name) {
    CString remote(g_dbus_error_get_remote_error(e));
    return remote && std::string(remote.get()) == name;
}

// "{message} ({error name})", the D-Bus counterpart of "message (0xHRESULT)".
std::string error_text(const GError* e) {
    CString remote(g_dbus_error_get_remote_error(e));
    GError* copy = g_error_copy(e);
    g_dbus_error_strip_remote_error(copy);
    std::string text = copy->message ? copy->message : "";
    g_error_free(copy);
    if (remote) text += std::string(" (") + remote.get() + ")";
    return text;
}

// An error the authority answered came while waiting for its verdict; any
// other one, while asking.
std::unexpected<std::string> call_failure(const GError* e, const char* asking, const char* waiting) {
    return fail(std::string(g_dbus_error_is_remote_error(e) ? waiting : asking) + error_text(e));
}

}  // namespace

Result<ConsentOutcome> request_user_consent(const std::string& /*prompt*/) {
    SystemBus bus = SystemBus::connect();
    if (!bus) return ConsentOutcome::no_device;
    const char* own_name = g_dbus_connection_get_unique_name(bus.get());

    GVariantBuilder subject_details;
    g_variant_builder_init(&subject_details, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&subject_details, "{sv}", "name", g_variant_new_string(own_name ? own_name : ""));
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
    GVariant* args = g_variant_new("((sa{sv})sa{ss}us)", "system-bus-name", &subject_details, kActionId, &details,
                                   kAllowUserInteraction, "");

    GError* raw = nullptr;
    // The user may take as long as they like: no time-out.
    Variant reply(g_dbus_connection_call_sync(bus.get(), kAuthorityName, kAuthorityPath, kAuthorityInterface,
                                              "CheckAuthorization", args, G_VARIANT_TYPE("((bba{ss}))"),
                                              G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &raw));
    Error err(raw);
    if (!reply) {
        if (authority_absent(err.get())) return ConsentOutcome::no_device;
        if (remote_error_is(err.get(), kCancelledError)) return ConsentOutcome::canceled;
        return call_failure(err.get(), kRequestFailed, kWaitFailed);
    }

    gboolean authorized = FALSE, challenge = FALSE;
    GVariantIter* result_details = nullptr;
    g_variant_get(reply.get(), "((bba{ss}))", &authorized, &challenge, &result_details);
    bool dismissed = false;
    const char* key = nullptr;
    const char* value = nullptr;
    while (g_variant_iter_next(result_details, "{&s&s}", &key, &value))
        if (std::string(key) == "polkit.dismissed" && value && *value) dismissed = true;
    g_variant_iter_free(result_details);

    if (authorized) return ConsentOutcome::verified;
    if (dismissed) return ConsentOutcome::canceled;
    // A challenge with interaction allowed means no authentication agent
    // could ask the user: nothing is set up to verify them.
    if (challenge) return ConsentOutcome::not_configured;
    // Refused without asking: the local policy (rules, inactive session).
    return ConsentOutcome::policy_disabled;
}

const char* user_consent_verifier() { return "polkit"; }

Result<bool> user_consent_available() {
    // No system bus or no polkit: nothing can verify the user.
    SystemBus bus = SystemBus::connect();
    if (!bus) return false;
    GError* raw = nullptr;
    Variant reply(g_dbus_connection_call_sync(bus.get(), kAuthorityName, kAuthorityPath, kAuthorityInterface,
                                              "EnumerateActions", g_variant_new("(s)", ""),
                                              G_VARIANT_TYPE("(a(ssssssuuua{ss}))"), G_DBUS_CALL_FLAGS_NONE, -1,
                                              nullptr, &raw));
    Error err(raw);
    if (!reply) {
        if (authority_absent(err.get())) return false;
        return call_failure(err.get(), kAvailabilityFailed, kAvailabilityWaitFailed);
    }
    // Available only when our action is installed; otherwise every request
    // would be refused.
    GVariantIter* actions = nullptr;
    g_variant_get(reply.get(), "(a(ssssssuuua{ss}))", &actions);
    bool found = false;
    GVariant* action = nullptr;
    while (!found && (action = g_variant_iter_next_value(actions))) {
        const char* id = nullptr;
        g_variant_get_child(action, 0, "&s", &id);
        found = id && std::string(id) == kActionId;
        g_variant_unref(action);
    }
    g_variant_iter_free(actions);
    return found;
}

}  // namespace vantor::platform
