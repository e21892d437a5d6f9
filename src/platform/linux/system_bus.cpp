/*
 * Opens a private system bus connection and closes it when its owner goes away. A failed address
 * lookup or connection attempt gives an empty SystemBus.
 */
#include "platform/linux/system_bus.h"

namespace vantor::platform::dbus {

SystemBus SystemBus::connect() {
    GError* raw = nullptr;
    CString address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw));
    Error address_error(raw);
    if (!address) return SystemBus(nullptr);
    raw = nullptr;
    // The message bus flag makes GLib send the Hello call a bus expects before other traffic.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &raw);
    Error connect_error(raw);
    return SystemBus(c);
}

SystemBus::~SystemBus() {
    if (!c_) return;
    g_dbus_connection_close_sync(c_, nullptr, nullptr);
    g_object_unref(c_);
}

}  // namespace vantor::platform::dbus
