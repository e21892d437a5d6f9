#include "updater/update_service.h"

#include <chrono>
#include <mutex>


namespace vantor::updater {

namespace {

std::mutex g_mutex;
std::shared_ptr<Updater> g_updater;
std::string g_mode;
platform::InstallerPaths g_installer;
std::mutex g_install;  // one install at a time

}  // namespace

void set_updater(std::shared_ptr<Updater> updater, std::string install_mode, platform::InstallerPaths installer) {
    std::lock_guard lock(g_mutex);
    g_updater = std::move(updater);
    g_mode = std::move(install_mode);
    g_installer = std::move(installer);
}

std::shared_ptr<Updater> current_updater() {
    std::lock_guard lock(g_mutex);
    return g_updater;
}

Json check_for_update() {
    auto u = current_updater();
    if (!u || !u->enabled()) return nullptr;
    auto m = u->check();
    if (!m) return nullptr;
    return Json{{"version", m->version.text()}, {"notes", m->notes}, {"size", m->size}};
}

Result<Json> install_update(const std::shared_ptr<EventSink>& events) {
    auto u = current_updater();
    if (!u || !u->enabled()) return fail("本程序未配置更新服务");
    std::unique_lock busy(g_install, std::try_to_lock);
    if (!busy) return fail("更新正在进行中");
    std::string mode;
    platform::InstallerPaths installer;
    {
        std::lock_guard lock(g_mutex);
        mode = g_mode;
        installer = g_installer;
    }
    // A few events a second are enough for a progress bar.
    auto last = std::chrono::steady_clock::time_point{};
    auto path = u->fetch([&](const Progress& p) {
        auto now = std::chrono::steady_clock::now();
        if (p.received != p.total && now - last < std::chrono::milliseconds(100)) return;
        last = now;
        if (events) events->emit(kProgressEvent, to_compact(Json{{"received", p.received}, {"total", p.total}}));
    });
    if (!path) return fail(std::move(path.error()));
    auto started = platform::install_package(*path, mode, installer);
    if (!started) return fail(std::move(started.error()));
    switch (started->kind) {
        case platform::InstallStart::Kind::installed: return Json{{"state", "installed"}};
        case platform::InstallStart::Kind::restarting: return Json{{"state", "restarting"}};
        case platform::InstallStart::Kind::manual: break;
    }
    return Json{{"state", "manual"}, {"command", started->command}};
}

}  // namespace vantor::updater
