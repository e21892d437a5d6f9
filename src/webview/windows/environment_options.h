/*
 * Answers the runtime's option queries from three strings held in one COM object. String getters
 * go through hand_out, which gives the caller a copy, and string setters through keep, which
 * replaces the stored text. The object is born with one reference, passed to the returned ComPtr,
 * and deletes itself on the last Release.
 */
#pragma once
// The options the host hands to the runtime when it creates the environment:
// the engine arguments of web_origin.h, everything else at its default.
#include <windows.h>

#include <cstring>
#include <string>

#include "webview/windows/com_object.h"
#include "platform/windows/com_ptr.h"
#include "webview/windows/webview2_api.h"

namespace vantor::webview::win {

using platform::win::ComPtr;

// The oldest runtime the host works with; the loader library picks an
// installed runtime at least this new.
inline constexpr wchar_t kTargetRuntimeVersion[] = L"86.0.616.0";

class EnvironmentOptions final : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
public:
    // The base stores a reference to the IID, not a copy, so the constant passed here must outlive
    // the object.
    explicit EnvironmentOptions(std::wstring arguments)
        : ComObject(kIidEnvironmentOptions), arguments_(std::move(arguments)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return hand_out(arguments_, v); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return keep(arguments_, v); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return hand_out(language_, v); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return keep(language_, v); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return hand_out(target_, v); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override { return keep(target_, v); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
        if (!v) return E_POINTER;
        *v = FALSE;
        return S_OK;
    }
    // Accepted and dropped: the getter still answers FALSE after a put of TRUE.
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

private:
    // The copy is CoTaskMemAlloc memory that the caller frees, so a later put cannot change it.
    // The terminator counts: "abc" takes (3 + 1) * 2 = 8 bytes. On failure `out` is left
    // untouched.
    static HRESULT hand_out(const std::wstring& s, LPWSTR* out) {
        if (!out) return E_POINTER;
        auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
        if (!p) return E_OUTOFMEMORY;
        std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
        *out = p;
        return S_OK;
    }
    static HRESULT keep(std::wstring& slot, LPCWSTR v) {
        // Null becomes an empty string, because a wstring must not be assigned from a null
        // pointer.
        slot = v ? v : L"";
        return S_OK;
    }

    std::wstring arguments_;
    std::wstring language_;
    std::wstring target_ = kTargetRuntimeVersion;
};

inline ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring arguments) {
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(arguments)));
}

}  // namespace vantor::webview::win
