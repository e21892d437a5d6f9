#include "sidecar/launcher.h"

#include <chrono>
#include <system_error>
#include <vector>

#include "core/path_text.h"
#include "platform/runtime_names.h"
#include "platform/worker_process.h"
#include "sidecar/output_reader.h"

namespace vantor::sidecar {

namespace {

// The tree is killed by then; this only bounds how long a member in an
// uninterruptible sleep can hold the caller (the event loop) up.
constexpr auto kExitWait = std::chrono::seconds(1);

class DiscardingSink final : public EventSink {
public:
    // The reader ignores this result and keeps draining the pipe, so a worker without a listener
    // does not block on a full one.
    bool emit(std::string_view, std::string) override { return false; }
};

std::string runtime_for(const std::filesystem::path& root) {
    // The first candidate that exists wins, so their order is the priority; with none, a bare name
    // is left to the search path.
    for (const auto& candidate : platform::runtime_candidates(root))
        if (path_exists(candidate)) return path_to_utf8(candidate);
    return platform::runtime_search_name();
}

// The worker runs in the root, so a relative script path must not be read
// relative to it a second time.
std::string script_argument(const std::filesystem::path& script) {
    // With root "app", the relative script "app/workers/collector/runner.mjs" would be looked up
    // from inside "app" as "app/app/workers/collector/runner.mjs".
    if (script.is_absolute()) return path_to_utf8(script);
    std::error_code ec;
    auto abs = std::filesystem::absolute(script, ec);
    return path_to_utf8(ec ? script : abs);
}

// A worker that cannot be streamed or registered would run on out of reach.
void abandon(platform::WorkerProcess& process) {
    process.kill_tree();
    process.wait_exit(kExitWait);
}

}  // namespace

Result<std::uint32_t> start_sidecar(SidecarRegistry& registry, std::shared_ptr<EventSink> events,
                                    const std::string& name, const std::optional<std::string>& api_base,
                                    const AppRootSource& root_source) {
    if (name != kWorkerName) return fail("不支持的 sidecar: " + name);
    std::filesystem::path root = resolve_app_root(root_source);
    std::string api = api_base.value_or(kDefaultApiBase);
    std::filesystem::path script = root / "workers" / "collector" / "runner.mjs";
    if (!path_exists(script)) return fail("找不到 worker 入口: " + path_to_utf8(script));
    // Nothing is started that could not be registered.
    if (registry.poisoned()) return fail(kLockFailed);
    // The readers dereference the sink without a check, so it must not be null.
    if (!events) events = std::make_shared<DiscardingSink>();

    auto spawned = platform::spawn_worker({runtime_for(root), {script_argument(script), "--api", api}, root});
    if (!spawned) return fail("启动 worker 失败: " + spawned.error());
    auto process = spawned->process;
    std::uint32_t pid = process->pid();

    // The standard-output reader also reaps the worker once its output ends.
    auto out = start_output_reader(std::move(spawned->out), "out", events, [process] { process->wait_and_reap(); });
    if (!out) {
        abandon(*process);
        // The reaping callback runs only on a reader thread, and none was started, so the worker
        // is reaped here.
        process->wait_and_reap();
        return fail("启动 worker 失败: " + out.error());
    }
    auto err = start_output_reader(std::move(spawned->err), "err", events);
    if (!err) {
        // No reaping is needed here: the kill ends the worker's output, and the standard-output
        // reader then reaps it.
        abandon(*process);
        return fail("启动 worker 失败: " + err.error());
    }

    auto registered = registry.with([&](auto& map) { map[name] = SidecarEntry{pid, process}; });
    // The lock may have become poisoned since the check before the spawn, so the running worker
    // still has to be ended here.
    if (!registered) {
        abandon(*process);
        return fail(registered.error());
    }
    return pid;
}

Json list_sidecars(SidecarRegistry& registry) {
    Json list = Json::array();
    std::vector<std::pair<std::string, std::uint32_t>> copies;
    {
        // Held only while names and ids are copied; the JSON is built after its release.
        auto lock = registry.lock();
        if (!lock) return list;
        for (const auto& [name, entry] : **lock) copies.emplace_back(name, entry.pid);
    }
    for (auto& [name, pid] : copies) list.push_back(Json::array({name, pid}));
    return list;
}

Result<bool> cancel_sidecar(SidecarRegistry& registry, const std::string& name) {
    std::optional<SidecarEntry> entry;
    auto removed = registry.with([&](auto& map) {
        auto it = map.find(name);
        if (it == map.end()) return;
        entry = std::move(it->second);
        map.erase(it);
    });
    if (!removed) return fail(removed.error());
    if (!entry) return false;
    // Also when the worker has ended by itself: what it left of its tree ends too.
    if (entry->process) {
        entry->process->kill_tree();
        entry->process->wait_exit(kExitWait);
    }
    return true;
}

}  // namespace vantor::sidecar
