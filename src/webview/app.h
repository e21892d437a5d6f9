#pragma once
// Our desktop web-view shell: the event loop on the main thread, the windows
// of the configuration, the command bridge, events, managed state and the
// setup hook.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "core/answer.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "webview/config.h"
#include "webview/window.h"

namespace vantor::webview {

struct Request {
    std::string command;
    Json args;  // always an object
    Window& window;
};

class App;
// Answers every call that reaches it, unknown names included; an answer
// dropped unanswered rejects the call.
using CommandHandler = std::function<void(App&, Request&, Answer)>;
using SetupHook = std::function<Status(App&)>;

class App : public std::enable_shared_from_this<App> {
public:
    static std::shared_ptr<App> create(CommandHandler handler, SetupHook setup);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // On the main thread: starts the toolkit, opens the windows of `config`,
    // calls the setup hook and runs the event loop until the windows are
    // closed or quit() is called. Fails with the shell's error when it cannot
    // start, or with the setup hook's error (the loop then does not run).
    Status run(AppConfig config);
    void quit();  // any thread

    void post(std::function<void()> task);  // any thread; runs on the main thread
    bool spawn_async(std::function<void()> task);  // the worker pool
    // One thread of its own that runs tasks one at a time, first in first
    // out: work that must not hold up the event loop yet keeps its call
    // order. False when it is stopped or its thread cannot be started (and
    // then nothing queued is waiting either).
    bool spawn_in_order(std::function<void()> task);
    bool on_main_thread() const;

    // Events for the main window's page listeners; valid for the App's life.
    std::shared_ptr<EventSink> events();

    Window* window(std::string_view label);  // main thread

    // The configuration run() was given; valid from the setup hook on.
    const AppConfig& config() const;

    // Managed state: one value per type, set once; a second value of a type
    // already managed is dropped (false).
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return manage_erased(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_erased(std::type_index(typeid(T))));
    }

    // Called on the main thread when a window's page has finished loading.
    void on_page_loaded(std::function<void(Window&)> observer);
    // Called on the main thread with the target of each navigation or new
    // window the shell refused, and with an empty text for each drop it took.
    void on_refused(std::function<void(Window&, std::string_view)> observer);
    // Called on the main thread when the engine lost a window's page and is
    // loading it again, with one line saying what happened.
    void on_page_failed(std::function<void(Window&, std::string_view)> observer);

    struct Impl;

private:
    App(CommandHandler handler, SetupHook setup);
    bool manage_erased(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> state_erased(std::type_index type) const;

    std::unique_ptr<Impl> impl_;
    mutable std::mutex state_mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Bridge message limits: larger or deeper arguments are refused.
inline constexpr std::size_t kMaxMessageBytes = 1u << 20;
inline constexpr std::size_t kMaxArgumentDepth = 64;

}  // namespace vantor::webview
