#pragma once
// Owned GLib values and a private system-bus connection, for the probes and
// requests that talk to logind and polkit.
//
// The connection is private on purpose: the shared one that g_bus_get hands
// out ends the whole process when the bus daemon goes away (exit-on-close),
// and a private one per call also sees a bus that appears or disappears
// while we run, with nothing shared between threads.
// DBUS_SYSTEM_BUS_ADDRESS overrides the address, as everywhere in D-Bus.
#include <gio/gio.h>

#include <memory>

namespace vantor::platform::dbus {

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct Free {
    void operator()(gpointer p) const { g_free(p); }
};
using Error = std::unique_ptr<GError, ErrorFree>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using CString = std::unique_ptr<gchar, Free>;

class SystemBus {
public:
    // Not connected when no system bus can be reached.
    static SystemBus connect();

    SystemBus(SystemBus&& o) noexcept : c_(o.c_) { o.c_ = nullptr; }
    SystemBus& operator=(SystemBus&&) = delete;
    SystemBus(const SystemBus&) = delete;
    ~SystemBus();

    explicit operator bool() const { return c_ != nullptr; }
    GDBusConnection* get() const { return c_; }

private:
    explicit SystemBus(GDBusConnection* c) : c_(c) {}
    GDBusConnection* c_;
};

}  // namespace vantor::platform::dbus
