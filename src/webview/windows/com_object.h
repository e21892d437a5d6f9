#pragma once
// IUnknown for a COM object of ours that answers one interface besides
// IUnknown. It starts with one reference, which its creator adopts.
#include <unknwn.h>

#include <atomic>

namespace vantor::webview::win {

template <class Derived, class Iface>
class ComObject : public Iface {
public:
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
        if (n == 0) delete static_cast<Derived*>(this);
        return n;
    }

protected:
    explicit ComObject(const IID& iid) : iid_(iid) {}

private:
    const IID& iid_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace vantor::webview::win
