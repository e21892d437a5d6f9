#pragma once
// A stand-in for the user's service manager on a private bus: it answers
// StartTransientUnit the way systemd does for a scope, making the scope's
// group (below a slice of its own in the unified hierarchy) and moving the
// given processes into it. Needs a unified hierarchy we may write (root).
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantor::sidecar::testing {

inline std::optional<std::string> writable_cgroup2_root() {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        auto dash = line.find(" - cgroup2 ");
        if (dash == std::string::npos) continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, dev, root, point;
        fields >> id >> parent >> dev >> root >> point;
        if (root == "/" && ::access((point + "/cgroup.procs").c_str(), W_OK) == 0) return point;
    }
    return std::nullopt;
}

class StandInServiceManager {
public:
    struct Seen {
        std::string unit, mode;
        std::vector<guint32> pids;
        bool delegate = false;
        std::string collect_mode;
        int calls = 0;
    };

    StandInServiceManager(const std::string& address, const std::string& cgroup_root) {
        slice_ = cgroup_root + "/vantor-test-slice-" + std::to_string(::getpid());
        ::mkdir(slice_.c_str(), 0755);
        thread_ = std::thread([this, address] { run(address); });
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return ready_; });
    }
    ~StandInServiceManager() {
        g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        thread_.join();
        // Collected as the service manager does once a scope is empty.
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(slice_, ec))
            if (e.is_directory()) {
                ::rmdir((e.path() / "tree").c_str());
                ::rmdir(e.path().c_str());
            }
        ::rmdir(slice_.c_str());
    }
    bool owns_name() const { return owns_; }
    Seen seen() {
        std::lock_guard l(m_);
        return seen_;
    }

private:
    static constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.systemd1.Manager">
    <method name="StartTransientUnit">
      <arg type="s" name="name" direction="in"/>
      <arg type="s" name="mode" direction="in"/>
      <arg type="a(sv)" name="properties" direction="in"/>
      <arg type="a(sa(sv))" name="aux" direction="in"/>
      <arg type="o" name="job" direction="out"/>
    </method>
  </interface>
</node>)xml";

    void run(const std::string& address) {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {&StandInServiceManager::on_call, nullptr, nullptr, {}};
        if (bus && node) {
            g_dbus_connection_register_object(bus, "/org/freedesktop/systemd1", node->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            GVariant* r = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.systemd1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                -1, nullptr, nullptr);
            if (r) {
                guint32 code = 0;
                g_variant_get(r, "(u)", &code);
                owns_ = code == 1;
                g_variant_unref(r);
            }
        }
        {
            std::lock_guard l(m_);
            ready_ = true;
        }
        cv_.notify_all();
        g_main_loop_run(loop_);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        if (node) g_dbus_node_info_unref(node);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        GDBusMethodInvocation* inv, gpointer self_ptr) {
        auto* self = static_cast<StandInServiceManager*>(self_ptr);
        const char* name = nullptr;
        const char* mode = nullptr;
        GVariantIter* props = nullptr;
        GVariant* aux = nullptr;
        g_variant_get(params, "(&s&sa(sv)@a(sa(sv)))", &name, &mode, &props, &aux);
        Seen seen;
        seen.unit = name;
        seen.mode = mode;
        const char* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(props, "(&sv)", &key, &value)) {
            std::string k = key;
            if (k == "PIDs" && g_variant_is_of_type(value, G_VARIANT_TYPE("au"))) {
                gsize n = 0;
                auto* p = static_cast<const guint32*>(g_variant_get_fixed_array(value, &n, sizeof(guint32)));
                seen.pids.assign(p, p + n);
            } else if (k == "Delegate" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
                seen.delegate = g_variant_get_boolean(value);
            } else if (k == "CollectMode" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                seen.collect_mode = g_variant_get_string(value, nullptr);
            }
            g_variant_unref(value);
        }
        g_variant_iter_free(props);
        g_variant_unref(aux);
        std::string scope = self->slice_ + "/" + seen.unit;
        bool ok = ::mkdir(scope.c_str(), 0755) == 0;
        for (guint32 pid : seen.pids) {
            std::string text = std::to_string(pid);
            int fd = ok ? ::open((scope + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC) : -1;
            ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
        }
        {
            std::lock_guard l(self->m_);
            seen.calls = self->seen_.calls + 1;
            self->seen_ = seen;
        }
        if (!ok) {
            g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.systemd1.UnitExists", "could not make the scope");
            return;
        }
        g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", "/org/freedesktop/systemd1/job/1"));
    }

    std::string slice_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool ready_ = false;
    bool owns_ = false;
    Seen seen_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
};

}  // namespace vantor::sidecar::testing
