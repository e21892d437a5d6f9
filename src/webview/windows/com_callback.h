#pragma once
// A COM object implementing one handler interface (Invoke only) with a C++
// function. Invoke is where the runtime calls us, so a panic or exception
// there ends the process instead of unwinding into the runtime.
#include <functional>
#include <type_traits>

#include "webview/backend.h"
#include "webview/windows/com_object.h"
#include "platform/windows/com_ptr.h"

namespace vantor::webview::win {

using platform::win::ComPtr;

template <class Iface, class... Args>
class Callback final : public ComObject<Callback<Iface, Args...>, Iface> {
public:
    using Fn = std::function<HRESULT(Args...)>;
    Callback(const IID& iid, Fn fn) : ComObject<Callback, Iface>(iid), fn_(std::move(fn)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        HRESULT hr = S_OK;
        main_thread_boundary([&] { hr = fn_(args...); });
        return hr;
    }

private:
    Fn fn_;
};

template <class Iface, class... Args>
ComPtr<Iface> make_callback(const IID& iid, std::type_identity_t<std::function<HRESULT(Args...)>> fn) {
    return ComPtr<Iface>::adopt(new Callback<Iface, Args...>(iid, std::move(fn)));
}

}  // namespace vantor::webview::win
