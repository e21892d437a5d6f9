#pragma once
// A stand-in for the user's service manager on a private bus: it answers
// StartTransientUnit the way systemd does for a scope, making the scope's
// group (below a slice of its own in the unified hierarchy) and moving the
// given processes into it. Needs a unified hierarchy we may write (root).
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/linux/private_bus.h"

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
        service_.emplace(address, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", kIntrospection,
                         [this](const gchar*, const gchar*, GVariant* params, GDBusMethodInvocation* inv) {
                             on_call(params, inv);
                         });
    }
    ~StandInServiceManager() {
        service_.reset();  // no call arrives once the groups are being taken away
        // Collected as the service manager does once a scope is empty.
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(slice_, ec))
            if (e.is_directory()) {
                ::rmdir((e.path() / "tree").c_str());
                ::rmdir(e.path().c_str());
            }
        ::rmdir(slice_.c_str());
    }
    bool owns_name() const { return service_->owns_name(); }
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

    void on_call(GVariant* params, GDBusMethodInvocation* inv) {
        auto* self = this;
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
    std::mutex m_;
    Seen seen_;
    std::optional<vantor::testing::BusService> service_;
};

}  // namespace vantor::sidecar::testing
