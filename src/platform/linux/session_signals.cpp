/*
 * Tells whether the session is remote and whether it is marked locked. remote_session and
 * input_desktop_locked each open their own bus connection, get the session's object path from
 * logind and read one boolean property of it; a failure at any of these steps reads as false.
 * remote_session_query stays off the bus and judges by environment variables and the host name.
 */
#include "platform/session_signals.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/linux/system_bus.h"

namespace vantor::platform {

namespace {

// Short enough that a hung logind never stalls the caller's event loop for long.
constexpr int kCallTimeoutMs = 1000;

using dbus::Error;
using dbus::SystemBus;
using dbus::Variant;

// Yields an empty Variant when the call fails or the reply is not of reply_type. GLib consumes the
// floating params, so callers must not free them.
Variant call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* params,
             const char* reply_type) {
    GError* raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.login1", path, iface, method, params,
                                                  G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  kCallTimeoutMs, nullptr, &raw_error);
    // Held only so that the error is freed; callers see a failure as the null reply.
    Error error(raw_error);
    return Variant(reply);
}

std::optional<std::string> object_path_from(Variant reply) {
    if (!reply) return std::nullopt;
    const char* path = nullptr;
    // "&o" borrows a pointer into the reply, so the path is copied into a string before the reply
    // is released.
    g_variant_get(reply.get(), "(&o)", &path);
    if (!path) return std::nullopt;
    return std::string(path);
}

// Our own session: the one logind files our process under, else the one the
// environment names (a process started outside the session's cgroup).
std::optional<std::string> our_session(GDBusConnection* bus) {
    if (auto p = object_path_from(call(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())),
                                       "(o)")))
        return p;
    if (auto id = env_var("XDG_SESSION_ID"); id && !id->empty())
        return object_path_from(call(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     "GetSession", g_variant_new("(s)", id->c_str()), "(o)"));
    return std::nullopt;
}

bool session_flag(const char* property) {
    SystemBus bus = SystemBus::connect();
    if (!bus) return false;
    auto path = our_session(bus.get());
    if (!path) return false;
    Variant reply = call(bus.get(), path->c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.freedesktop.login1.Session", property), "(v)");
    if (!reply) return false;
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    // Unpacking "v" hands out a new reference, released here. The type is checked next because
    // g_variant_get_boolean accepts nothing but a boolean.
    Variant value(inner);
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return false;
    return g_variant_get_boolean(value.get());
}

bool set_and_not_empty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// X display names are [host]:display[.screen]; an empty host, "unix" or one
// of our own names is this machine.
bool display_on_other_host(std::string_view display) {
    // The last colon is the one before the display number, as an IPv6 host has colons of its own:
    // "[::1]:0" gives "[::1]", then "::1" without brackets.
    auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view host = display.substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    if (host.starts_with("unix/")) return false;  // local socket path forms
    if (host.empty() || host == "unix" || host == "localhost" || host == "127.0.0.1" || host == "::1") return false;
    // Zero filling and the size less one keep the name terminated even if it is cut short.
    char own[256] = {};
    if (gethostname(own, sizeof own - 1) == 0) {
        std::string_view me(own);
        if (host == me) return false;
        // "name.domain" against a short own name, or the other way round
        auto short_of = [](std::string_view s) { return s.substr(0, s.find('.')); };
        // One side must lack a dot: "box.lan" against "box" is this machine, while "box.lan"
        // against "box.org" counts as another.
        if (short_of(host) == short_of(me) && (host.find('.') == std::string_view::npos ||
                                                me.find('.') == std::string_view::npos))
            return false;
    }
    return true;
}

}  // namespace

bool remote_session() { return session_flag("Remote"); }

bool remote_session_query() {
    // Either SSH variable settles it before DISPLAY is looked at; with no DISPLAY the answer is
    // false.
    if (set_and_not_empty("SSH_CONNECTION") || set_and_not_empty("SSH_TTY")) return true;
    const char* display = std::getenv("DISPLAY");
    return display && display_on_other_host(display);
}

bool input_desktop_locked() { return session_flag("LockedHint"); }

}  // namespace vantor::platform
