// A stand-in polkit authority for a private message bus: it owns
// org.freedesktop.PolicyKit1 there and authorizes every CheckAuthorization,
// so user verification can be exercised (tests) or passed (the demo launcher
// on machines without polkit) without a person at a password dialog.
//
//   polkit_standin ADDRESS [LOG]
//
// Prints "ready" on standard output once it owns the name. Each request is
// appended to LOG as "CheckAuthorization ACTION flags=N subject=KIND".
// Stops on SIGINT or SIGTERM, or when the bus goes away.
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>

// GDBus checks incoming arguments against these signatures before it calls on_call, which is why
// the unpacking there needs no type checks of its own. A change to a signature here must be
// matched in the format strings of on_call.
static const char* kIntrospection =
    "<node><interface name='org.freedesktop.PolicyKit1.Authority'>"
    "<method name='CheckAuthorization'>"
    "<arg type='(sa{sv})' name='subject' direction='in'/>"
    "<arg type='s' name='action_id' direction='in'/>"
    "<arg type='a{ss}' name='details' direction='in'/>"
    "<arg type='u' name='flags' direction='in'/>"
    "<arg type='s' name='cancellation_id' direction='in'/>"
    "<arg type='(bba{ss})' name='result' direction='out'/>"
    "</method>"
    "<method name='EnumerateActions'>"
    "<arg type='s' name='locale' direction='in'/>"
    "<arg type='a(ssssssuuua{ss})' name='action_descriptions' direction='out'/>"
    "</method>"
    "</interface></node>";

static const char* log_path = NULL;

// Opens and closes the log for each line, so a reader sees a request as soon as it is recorded.
// With no log path, or when the file can't be opened, the line is dropped and the request is still
// answered.
static void record(const char* line) {
    if (!log_path) return;
    FILE* f = fopen(log_path, "a");
    if (!f) return;
    fputs(line, f);
    fputc('\n', f);
    fclose(f);
}

static void on_call(GDBusConnection* c, const gchar* sender, const gchar* path, const gchar* iface,
                    const gchar* method, GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    (void)c, (void)sender, (void)path, (void)iface, (void)data;
    // The interface declares two methods and GDBus refuses others, so whatever passes this test is
    // CheckAuthorization.
    if (g_strcmp0(method, "EnumerateActions") == 0) {
        GVariantBuilder actions, ann;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("a(ssssssuuua{ss})"));
        g_variant_builder_init(&ann, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&actions, "(ssssssuuua{ss})", "com.vantor.desktop.verify-user", "verify the user",
                              "", "", "", "", 0u, 0u, 3u, &ann);
        // g_variant_new consumes both builders, and the invocation takes over the floating reply,
        // so nothing is left to free on this path.
        g_dbus_method_invocation_return_value(inv, g_variant_new("(a(ssssssuuua{ss}))", &actions));
        return;
    }
    const char* kind = NULL;
    GVariant* subject = NULL;
    const char* action = NULL;
    GVariantIter* details = NULL;
    guint32 flags = 0;
    const char* cancel_id = NULL;
    // The & formats borrow strings that live inside params and must not be freed. The @a{sv} and
    // a{ss} formats hand over a new reference and a new iterator, which are released below.
    g_variant_get(params, "((&s@a{sv})&sa{ss}u&s)", &kind, &subject, &action, &details, &flags, &cancel_id);
    gchar* line = g_strdup_printf("CheckAuthorization %s flags=%u subject=%s", action, flags, kind);
    record(line);
    g_free(line);
    g_variant_unref(subject);
    g_variant_iter_free(details);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a{ss}"));
    // Authorized, with no further challenge and an empty details map, whatever the action, subject
    // or flags were.
    g_dbus_method_invocation_return_value(inv, g_variant_new("((bba{ss}))", TRUE, FALSE, &out));
}

static gboolean on_signal(gpointer loop) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

// Losing the bus ends the loop in the same way as a signal, so main has a single clean-up path.
static void on_closed(GDBusConnection* c, gboolean remote, GError* e, gpointer loop) {
    (void)c, (void)remote, (void)e;
    g_main_loop_quit(loop);
}

// Exits 2 on missing arguments, 1 when the bus can't be reached or the name can't be owned, and 0
// after an orderly stop.
int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s BUS-ADDRESS [LOG]\n", argv[0]);
        return 2;
    }
    log_path = argc > 2 ? argv[2] : NULL;
    GError* err = NULL;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        argv[1], G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION, NULL,
        NULL, &err);
    if (!bus) {
        fprintf(stderr, "polkit stand-in: cannot connect to %s: %s\n", argv[1], err->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
    static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
    // The object is registered before the name is requested, so a client that sees the name owned
    // also finds the object. Calls that arrive early wait until the main loop runs.
    g_dbus_connection_register_object(bus, "/org/freedesktop/PolicyKit1/Authority", node->interfaces[0], &vtable,
                                      NULL, NULL, NULL);
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", "org.freedesktop.PolicyKit1", 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, NULL, &err);
    guint32 code = 0;
    if (r) {
        g_variant_get(r, "(u)", &code);
        g_variant_unref(r);
    }
    // Only reply code 1 counts as owning the name. A failed call leaves code at 0 and so ends here
    // too.
    if (code != 1) {
        fprintf(stderr, "polkit stand-in: org.freedesktop.PolicyKit1 is taken on %s\n", argv[1]);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    // GLib runs these callbacks from the main loop and not in signal context, so on_signal may
    // call g_main_loop_quit.
    g_unix_signal_add(SIGINT, on_signal, loop);
    g_unix_signal_add(SIGTERM, on_signal, loop);
    g_signal_connect(bus, "closed", G_CALLBACK(on_closed), loop);
    printf("ready\n");
    // Output to a pipe is buffered, so without the flush a parent waiting for "ready" would not
    // see it while the loop runs.
    fflush(stdout);
    g_main_loop_run(loop);
    g_dbus_connection_close_sync(bus, NULL, NULL);
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop);
    return 0;
}
