// The session probes against a stand-in logind on a private bus, and the
// second remote test from the environment.
#include "platform/session_signals.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/worker_process.h"

namespace vantor::platform {
namespace {

// Both manager methods return this path and the session object is registered at it, so the two
// uses must stay the same.
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c7";

// The order of the interfaces matters: start() takes interfaces[0] as the manager and
// interfaces[1] as the session. GDBus checks incoming calls against this description, so a method
// or property a probe newly needs must be declared here before a callback can answer it.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="Remote" type="b" access="read"/>
    <property name="LockedHint" type="b" access="read"/>
  </interface>
</node>)";

// Answers like logind for one session "c7": by our pid when `pid_known`, by
// its id always.
struct StandInLogind {
    // Atomic because the test thread changes them between cases while the bus thread reads them in
    // the callbacks.
    std::atomic<bool> pid_known{true}, remote{false}, locked{false};
    std::atomic<bool> ready{false}, failed{false};
    std::string error_text;  // set before ready
    GMainLoop* loop = nullptr;
    std::thread thread;

    // Serves both manager methods, and each path answers the call exactly once. A known pid and
    // the id "c7" end in the same reply; the pid sent is not looked at, only pid_known decides.
    static void method(GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* params,
                       GDBusMethodInvocation* call, gpointer self_ptr) {
        auto* self = static_cast<StandInLogind*>(self_ptr);
        if (std::string(name) == "GetSessionByPID" && !self->pid_known) {
            g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.login1.NoSessionForPID",
                                                       "PID does not belong to any known session");
            return;
        }
        if (std::string(name) == "GetSession") {
            const char* id = nullptr;
            // "&s" borrows the string from params, so id must not be freed or kept after the call.
            g_variant_get(params, "(&s)", &id);
            if (std::string(id) != "c7") {
                g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.login1.NoSuchSession", "no");
                return;
            }
        }
        g_dbus_method_invocation_return_value(call, g_variant_new("(o)", kSessionPath));
    }

    // Anything but "Remote" is answered with the locked flag, which is enough while LockedHint is
    // the only other property declared. GDBus takes over the returned variant.
    static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                              gpointer self_ptr) {
        auto* self = static_cast<StandInLogind*>(self_ptr);
        return g_variant_new_boolean(std::string(name) == "Remote" ? self->remote.load() : self->locked.load());
    }

    // Connects and serves on a thread of its own, so the probes can block on the test thread while
    // their calls are answered here. The caller waits for ready and then looks at failed.
    void start(const std::string& address) {
        thread = std::thread([this, address] {
            GMainContext* ctx = g_main_context_new();
            // GDBus runs an object's callbacks in the context that was the thread default when it
            // was registered, so this has to come before the registrations and the loop has to use
            // the same context.
            g_main_context_push_thread_default(ctx);
            GError* error = nullptr;
            // The message bus flag makes GDBus send the initial Hello, without which the daemon
            // would not accept the name request below.
            GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            if (!bus) {
                if (error) {
                    error_text = error->message;
                    g_error_free(error);
                }
                // Stored before ready, as error_text is, so a thread that sees ready also sees the
                // outcome.
                failed = true;
                ready = true;
                return;
            }
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
            static const GDBusInterfaceVTable manager_vtable = {method, nullptr, nullptr, {}};
            static const GDBusInterfaceVTable session_vtable = {nullptr, property, nullptr, {}};
            // The objects go up before the name is requested, so a caller that can reach the name
            // also finds them.
            g_dbus_connection_register_object(bus, "/org/freedesktop/login1", info->interfaces[0], &manager_vtable,
                                              this, nullptr, nullptr);
            g_dbus_connection_register_object(bus, kSessionPath, info->interfaces[1], &session_vtable, this, nullptr,
                                              nullptr);
            GVariant* owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                nullptr);
            if (owned) g_variant_unref(owned);
            // Set before ready, because stop() reads this plain pointer from another thread once
            // ready is true.
            loop = g_main_loop_new(ctx, FALSE);
            ready = true;
            g_main_loop_run(loop);
            g_main_loop_unref(loop);
            g_dbus_node_info_unref(info);
            g_object_unref(bus);
            g_main_context_pop_thread_default(ctx);
            g_main_context_unref(ctx);
        });
    }

    // Waits for ready first so that loop has its final value; it stays null when the connection
    // failed, and then there is only the thread to join.
    void stop() {
        while (!ready) std::this_thread::yield();
        if (loop) g_main_loop_quit(loop);
        thread.join();
    }
};

// A private message bus, stopped with the test.
struct PrivateBus {
    std::shared_ptr<WorkerProcess> daemon;
    PipeReadEnd out, err;  // kept open: a write to a closed pipe would end the daemon
    std::string address;

    // Returns once the daemon has printed its address, which is when clients can connect; false
    // means it did not spawn or its output ended before a full line.
    bool start() {
        // With --nofork the daemon stays our direct child, so the destructor can kill and reap it.
        auto w = spawn_worker({"dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"}, {}});
        if (!w) return false;
        daemon = w->process;
        out = std::move(w->out);
        err = std::move(w->err);
        char buf[512];
        // The line may arrive in pieces, so reads are appended until a newline shows up.
        while (address.find('\n') == std::string::npos) {
            auto r = out.read(buf);
            if (r.status == ReadStatus::interrupted) continue;
            if (r.status != ReadStatus::data) return false;
            address.append(buf, r.bytes);
        }
        address.resize(address.find('\n'));
        return true;
    }
    ~PrivateBus() {
        if (daemon) {
            daemon->kill_tree();
            daemon->wait_and_reap();
        }
    }
};

TEST(SessionSignals, RemoteAndLockedFromOurLogindSession) {
    PrivateBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon is not available";
    // Before the first use of the system bus in this process.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
    // Once started, logind must be stopped on every way out of the test: destroying a std::thread
    // that is still joinable terminates the process.
    StandInLogind logind;
    logind.start(bus.address);
    while (!logind.ready) std::this_thread::yield();
    if (logind.failed) {
        logind.stop();
        FAIL() << "cannot connect to the private bus " << bus.address << ": " << logind.error_text;
    }

    struct Case {
        bool pid_known;
        const char* session_id;
        bool remote, locked;
        bool expect_remote, expect_locked;
    };
    const Case cases[] = {
        {true, nullptr, false, false, false, false},
        {true, nullptr, true, false, true, false},
        {true, nullptr, false, true, false, true},
        {false, "c7", true, true, true, true},      // found through XDG_SESSION_ID
        {false, nullptr, true, true, false, false},  // no session of ours: negative
        {false, "c9", true, true, false, false},
    };
    for (const auto& c : cases) {
        logind.pid_known = c.pid_known;
        logind.remote = c.remote;
        logind.locked = c.locked;
        c.session_id ? ::setenv("XDG_SESSION_ID", c.session_id, 1) : ::unsetenv("XDG_SESSION_ID");
        // EXPECT and not ASSERT, since an early return would skip logind.stop().
        EXPECT_EQ(remote_session(), c.expect_remote) << c.pid_known << (c.session_id ? c.session_id : "-");
        EXPECT_EQ(input_desktop_locked(), c.expect_locked) << c.pid_known << (c.session_id ? c.session_id : "-");
    }
    logind.stop();
}

TEST(SessionSignals, SecondRemoteTestFromSshOrAForeignDisplay) {
    struct Case {
        const char* ssh_connection;
        const char* ssh_tty;
        const char* display;
        bool remote;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, ":0", false},
        {nullptr, nullptr, ":1.0", false},
        {nullptr, nullptr, "unix:0", false},
        {nullptr, nullptr, "localhost:10.0", false},
        {nullptr, nullptr, "build-host-elsewhere.example:0", true},
        {nullptr, nullptr, "10.1.2.3:0.0", true},
        {"10.0.0.5 51000 10.0.0.1 22", nullptr, ":0", true},
        {nullptr, "/dev/pts/3", nullptr, true},
        {"", "", nullptr, false},
    };
    // A null unsets the variable while "" sets it to empty, which keeps the first and last rows
    // distinct and clears what the previous row or the caller's shell left.
    auto set = [](const char* name, const char* v) { v ? ::setenv(name, v, 1) : ::unsetenv(name); };
    for (const auto& c : cases) {
        set("SSH_CONNECTION", c.ssh_connection);
        set("SSH_TTY", c.ssh_tty);
        set("DISPLAY", c.display);
        EXPECT_EQ(remote_session_query(), c.remote)
            << (c.ssh_connection ? c.ssh_connection : "-") << " / " << (c.ssh_tty ? c.ssh_tty : "-") << " / "
            << (c.display ? c.display : "-");
    }
}

}  // namespace
}  // namespace vantor::platform
