#pragma once
// The test's side of the stand-in WebView2 runtime (tests/windows/standin/):
// plays the engine through its standin_call entry, and polls what it recorded.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../../support/test_assets.h"
#include "webview/embedded_assets.h"

namespace vantor::wintest {

class StandIn {
public:
    using Json = nlohmann::json;

    // The stand-in module the host loaded under `name`; waits for the host to
    // load it (a generous deadline: a busy machine starts Wine slowly).
    static bool attach(StandIn& out, const wchar_t* name = L"WebView2Loader.dll") {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (HMODULE m = GetModuleHandleW(name)) return out.bind(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool bind(HMODULE m) {
        call_ = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(m, "standin_call")));
        free_ = reinterpret_cast<Free>(reinterpret_cast<void*>(GetProcAddress(m, "standin_free")));
        return call_ && free_;
    }

    Json call(const Json& request) const {
        char* out = call_(request.dump().c_str());
        Json j = Json::parse(out ? out : "null", nullptr, false);
        free_(out);
        return j;
    }
    Json state() const { return call({{"op", "state"}}); }

    // Polls the recorded state until `ready` holds; the last state either way.
    Json wait_for(const std::function<bool(const Json&)>& ready, int seconds = 60) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        Json s = state();
        while (!ready(s) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            s = state();
        }
        return s;
    }
    // The first document has been created and has finished loading.
    Json wait_for_page() const {
        return wait_for([](const Json& s) {
            for (const auto& c : s.value("navigation_completed", Json::array()))
                if (c.value("success", false)) return s.contains("documents");
            return false;
        });
    }

private:
    using Call = char* (*)(const char*);
    using Free = void (*)(char*);
    Call call_ = nullptr;
    Free free_ = nullptr;
};

}  // namespace vantor::wintest
