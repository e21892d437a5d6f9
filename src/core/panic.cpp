/*
 * Reports a failure through one process-wide hook, then unwinds with Panic. panic both runs the
 * hook and throws, while panic_from_current_exception routes other exceptions into it. The hook
 * slot is shared by all threads and is touched only under hook_mutex.
 */
#include "core/panic.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

namespace vantor {

namespace {

void default_hook(const PanicInfo& info) {
    std::string report = "thread panicked: " + info.description() + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
}

std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}

PanicHook& hook_slot() {
    static PanicHook hook = default_hook;
    return hook;
}

}  // namespace

std::string PanicInfo::description() const {
    std::string text = "panicked at " + file + ":" + std::to_string(line) + ":" + std::to_string(column);
    if (!message.empty()) text += ":\n" + message;
    return text;
}

Panic::Panic(PanicInfo info) : std::runtime_error(info.description()), info_(std::move(info)) {}

PanicHook take_panic_hook() {
    std::lock_guard lock(hook_mutex());
    PanicHook old = std::move(hook_slot());
    // A moved-from std::function has unspecified content, so the default is put back explicitly.
    hook_slot() = default_hook;
    return old;
}

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(hook_mutex());
    hook_slot() = std::move(hook);
}

void panic(std::string_view message, std::source_location where) {
    PanicInfo info{where.file_name(), static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()),
                   std::string(message)};
    // Copied out so the hook runs without the mutex; a hook that itself sets or takes the hook
    // would otherwise deadlock.
    PanicHook hook;
    {
        std::lock_guard lock(hook_mutex());
        hook = hook_slot();
    }
    if (hook) hook(info);
    throw Panic(std::move(info));
}

void panic_from_current_exception(std::source_location where) {
    try {
        // Rethrows the exception being handled, so call this only from a catch block; with none
        // active, the program terminates.
        throw;
    } catch (const Panic&) {
        throw;
    } catch (const std::exception& e) {
        panic(e.what(), where);
    } catch (...) {
        panic("unknown exception", where);
    }
}

}  // namespace vantor
