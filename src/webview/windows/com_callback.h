#pragma once
// A COM object implementing one handler interface (Invoke only) with a C++
// function. Invoke is where the runtime calls us, so a panic or exception
// there ends the process instead of unwinding into the runtime.
#include <atomic>
#include <functional>
#include <type_traits>

#include "webview/backend.h"
#include "webview/windows/com_ptr.h"

namespace vantor::webview::win {

template <class Iface, class... Args>
class Callback final : public Iface {
public:
    using Fn = std::function<HRESULT(Args...)>;
    Callback(const IID& iid, Fn fn) : iid_(iid), fn_(std::move(fn)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == iid_) {
            *out = static_cast<Iface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        HRESULT hr = S_OK;
        main_thread_boundary([&] { hr = fn_(args...); });
        return hr;
    }

private:
    const IID& iid_;
    Fn fn_;
    std::atomic<ULONG> refs_{1};
};

template <class Iface, class... Args>
ComPtr<Iface> make_callback(const IID& iid, std::type_identity_t<std::function<HRESULT(Args...)>> fn) {
    return ComPtr<Iface>::adopt(new Callback<Iface, Args...>(iid, std::move(fn)));
}

}  // namespace vantor::webview::win
