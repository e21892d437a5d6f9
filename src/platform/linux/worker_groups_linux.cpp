#include "platform/linux/worker_groups.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/linux/system_bus.h"

namespace vantor::platform {

namespace {
std::atomic<int> only_way{-1};  // a WorkerContainment, or -1: the best there is
}

void choose_worker_containment_for_test(std::optional<WorkerContainment> only) {
    only_way = only ? static_cast<int>(*only) : -1;
}

namespace worker_groups {

namespace {

using Clock = std::chrono::steady_clock;

// How long the service manager may take to make a scope and move the guard
// into it; the worker waits for it to start.
constexpr auto kScopeWait = std::chrono::milliseconds(1000);
// How long the freezer may take before the kill goes anyway: a member in an
// uninterruptible sleep holds it up, the kill does not need it.
constexpr auto kFreezeWait = std::chrono::milliseconds(200);
constexpr auto kEmptyWait = std::chrono::milliseconds(1000);

bool write_text(const std::string& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// The value of `key` in a group's events file; -1 when it cannot be read.
int says(const std::string& group, std::string_view key) {
    std::ifstream in(group + "/cgroup.events");
    std::string k;
    int v;
    while (in >> k >> v)
        if (k == key) return v;
    return -1;
}

// Until the events file changes (it signals that with POLLPRI), briefly.
void wait_events(const std::string& group, Clock::time_point deadline) {
    int fd = ::open((group + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[256];
    (void)!::read(fd, buf, sizeof buf);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLPRI, 0};
    if (left > 0) ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
    ::close(fd);
}

void wait_until(const std::string& group, std::string_view key, int value, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (says(group, key) != value && says(group, key) != -1 && Clock::now() < deadline) wait_events(group, deadline);
}

// Where the unified hierarchy is mounted, from our mount table.
std::optional<std::string> cgroup2_mount() {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        auto dash = line.find(" - cgroup2 ");
        if (dash == std::string::npos) continue;
        // id parent major:minor root mount-point ...
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, dev, root, point;
        fields >> id >> parent >> dev >> root >> point;
        if (root == "/") return point;
    }
    return std::nullopt;
}

// A process's group in the unified hierarchy.
std::optional<std::string> group_of(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/cgroup");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("0::") && line.size() > 3 && line[3] == '/') return line.substr(3);
    return std::nullopt;
}

// Our own group, when it is ours to divide: the root of what we see (a
// container's own, or a machine's for root), or one the service manager
// delegated to us. A group the service manager manages without delegating
// it is not written to.
std::optional<std::string> own_subtree() {
    auto mount = cgroup2_mount();
    auto path = group_of("self");
    if (!mount || !path) return std::nullopt;
    std::string dir = *path == "/" ? *mount : *mount + *path;
    if (*path != "/") {
        bool delegated = false;
        for (const char* attr : {"trusted.delegate", "user.delegate"}) {
            char v[8];
            ssize_t n = ::getxattr(dir.c_str(), attr, v, sizeof v);
            delegated = delegated || (n == 1 && v[0] == '1');
        }
        if (!delegated) return std::nullopt;
    }
    if (::access((dir + "/cgroup.procs").c_str(), W_OK) != 0) return std::nullopt;
    return dir;
}

std::string unit_name(std::string_view suffix) {
    static std::atomic<unsigned> counter{0};
    return "vantor-worker-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + std::string(suffix);
}

// Groups left by a shell that exited while its worker ran on: once that
// worker's tree has ended, nobody else removes them. Only empty ones go
// (rmdir refuses the rest), and only those whose shell has gone.
void remove_stale(const std::string& parent) {
    DIR* dir = ::opendir(parent.c_str());
    if (!dir) return;
    const std::string_view prefix = "vantor-worker-";
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (!name.starts_with(prefix)) continue;
        long shell = std::strtol(e->d_name + prefix.size(), nullptr, 10);
        if (shell <= 0 || ::kill(static_cast<pid_t>(shell), 0) == 0 || errno != ESRCH) continue;
        std::string group = parent + "/" + std::string(name);
        ::rmdir((group + "/tree").c_str());
        ::rmdir(group.c_str());
    }
    ::closedir(dir);
}

std::string make_own_group(pid_t pid) {
    static const std::optional<std::string> parent = own_subtree();
    if (!parent) return {};
    static std::once_flag swept;
    std::call_once(swept, [] { remove_stale(*parent); });
    std::string dir = *parent + "/" + unit_name("");
    if (::mkdir(dir.c_str(), 0755) != 0) return {};
    if (!write_text(dir + "/cgroup.procs", std::to_string(pid))) {
        ::rmdir(dir.c_str());
        return {};
    }
    return dir;
}

// The user's own bus, only where one is running: never one started for us.
std::optional<std::string> session_bus_address() {
    if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        std::string socket = std::string(run) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
    }
    return std::nullopt;
}

// A transient scope holding the guard, its group delegated to us; the
// scope goes by itself once it is empty.
std::string make_scope(pid_t pid) {
    auto address = session_bus_address();
    auto mount = cgroup2_mount();
    if (!address || !mount) return {};
    GError* raw = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr, nullptr, &raw);
    dbus::Error connect_error(raw);
    if (!bus) return {};
    const std::string unit = unit_name(".scope");
    const guint32 pids[] = {static_cast<guint32>(pid)};
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a(sv)"));
    g_variant_builder_add(&props, "(sv)", "PIDs",
                          g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, pids, 1, sizeof(guint32)));
    g_variant_builder_add(&props, "(sv)", "Delegate", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&props, "(sv)", "CollectMode", g_variant_new_string("inactive-or-failed"));
    g_variant_builder_add(&props, "(sv)", "Description", g_variant_new_string("vantor worker"));
    raw = nullptr;
    dbus::Variant reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
        "StartTransientUnit",
        g_variant_new("(ssa(sv)@a(sa(sv)))", unit.c_str(), "fail", &props,
                      g_variant_new_array(G_VARIANT_TYPE("(sa(sv))"), nullptr, 0)),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(kScopeWait.count()), nullptr, &raw));
    dbus::Error call_error(raw);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return {};
    // The job that starts the scope moves the guard; the worker waits for it.
    const std::string pid_text = std::to_string(pid);
    for (auto deadline = Clock::now() + kScopeWait; Clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
        auto group = group_of(pid_text);
        if (!group || !group->ends_with("/" + unit)) continue;
        std::string dir = *mount + *group;
        if (::access((dir + "/cgroup.procs").c_str(), W_OK) != 0) return {};
        return dir;
    }
    return {};
}

bool allowed(WorkerContainment how) {
    int only = only_way;
    return only == -1 || only == static_cast<int>(how);
}

}  // namespace

Placement place_guard(pid_t pid) {
    Placement p;
    if (allowed(WorkerContainment::cgroup)) {
        p.group = make_own_group(pid);
        p.how = WorkerContainment::cgroup;
    }
    if (p.group.empty() && allowed(WorkerContainment::scope)) {
        p.group = make_scope(pid);
        p.how = WorkerContainment::scope;
        p.scope = !p.group.empty();
    }
    if (p.group.empty()) return {};
    const std::string tree = p.tree();
    if (::mkdir(tree.c_str(), 0755) == 0 && ::access((tree + "/cgroup.kill").c_str(), W_OK) == 0 &&
        ::access((tree + "/cgroup.freeze").c_str(), W_OK) == 0)
        p.tree_procs = ::open((tree + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
    // Without a tree group the guard alone holds the tree; its group is
    // still removed at the end.
    if (p.tree_procs == -1) {
        ::rmdir(tree.c_str());
        p.how = WorkerContainment::guard;
    }
    return p;
}

void end_tree(const Placement& p) {
    if (p.how == WorkerContainment::guard) return;
    const std::string tree = p.tree();
    if (write_text(tree + "/cgroup.freeze", "1")) wait_until(tree, "frozen", 1, kFreezeWait);
    write_text(tree + "/cgroup.kill", "1");
}

void remove(Placement& p) {
    if (p.group.empty()) return;
    for (const std::string& group : {p.tree(), p.group}) {
        // A scope's own group is the service manager's to remove.
        if (group == p.group && p.scope) break;
        if (says(group, "populated") > 0) {
            write_text(group + "/cgroup.kill", "1");
            wait_until(group, "populated", 0, kEmptyWait);
        }
        ::rmdir(group.c_str());
    }
    p.group.clear();
}

}  // namespace worker_groups
}  // namespace vantor::platform
