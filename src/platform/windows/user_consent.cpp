/*
 * Asks the person at the machine for consent through the WinRT UserConsentVerifier, or reports
 * whether that is available. Both entry points get the verifier's statics interface from
 * statics(), start an asynchronous operation on it and block in wait_for_operation until it ends.
 * The statics pointer is cached for the process when it is agile. A failed HRESULT becomes an
 * error text whose prefix tells a failed request from a failed wait.
 */
#include "platform/user_consent.h"

#include <windows.h>
#include <roapi.h>
#include <winstring.h>

#include <atomic>

#include "platform/windows/consent_values.h"
#include "platform/windows/win_text.h"
#include "platform/windows/winrt_async.h"

namespace vantor::platform {

namespace {

using win::ComPtr;

struct ConsentResultType {
    // WinRT derives the IID of a generic instance such as IAsyncOperation<T> from signatures of
    // this form, so a changed character would name a different interface.
    static constexpr const char* kSignature = "enum(Windows.Security.Credentials.UI.UserConsentVerificationResult;i4)";
    using Abi = INT32;
};
struct ConsentAvailabilityType {
    static constexpr const char* kSignature = "enum(Windows.Security.Credentials.UI.UserConsentVerifierAvailability;i4)";
    using Abi = INT32;
};

// Windows.Security.Credentials.UI.IUserConsentVerifierStatics
struct IUserConsentVerifierStatics : public IInspectable {
    // The order of these methods is the binary vtable layout after IInspectable's own entries;
    // swapping or inserting one would make calls land on the wrong function.
    virtual HRESULT STDMETHODCALLTYPE CheckAvailabilityAsync(win::IAsyncOperationT<ConsentAvailabilityType>** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestVerificationAsync(HSTRING message,
                                                               win::IAsyncOperationT<ConsentResultType>** result) = 0;
};
constexpr GUID kIidUserConsentVerifierStatics = {
    0xaf4f3f91, 0x564c, 0x4ddc, {0xb8, 0xb5, 0x97, 0x34, 0x47, 0x62, 0x7c, 0x65}};
constexpr wchar_t kClassName[] = L"Windows.Security.Credentials.UI.UserConsentVerifier";

class HString {
public:
    HString() = default;
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    ~HString() {
        if (h_) WindowsDeleteString(h_);
    }
    // Call at most once per object: a second call would overwrite `h_` without releasing the first
    // string. WindowsCreateString copies the text, so the source need not outlive the call.
    HRESULT assign(std::wstring_view text) {
        return WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &h_);
    }
    HSTRING get() const { return h_; }

private:
    HSTRING h_ = nullptr;
};

// Filled once, only with agile statics: those may be used from any thread.
std::atomic<IUserConsentVerifierStatics*> g_statics{nullptr};

HRESULT activation_factory(HSTRING cls, ComPtr<IUserConsentVerifierStatics>& out) {
    HRESULT hr = RoGetActivationFactory(cls, kIidUserConsentVerifierStatics, out.put_void());
    if (hr == CO_E_NOTINITIALIZED) {
        // This thread has no apartment: keep the multithreaded apartment alive
        // for the process (the cookie is never given back) and ask again.
        CO_MTA_USAGE_COOKIE cookie{};
        if (SUCCEEDED(CoIncrementMTAUsage(&cookie)))
            hr = RoGetActivationFactory(cls, kIidUserConsentVerifierStatics, out.put_void());
    }
    // Success without a pointer is turned into a failure, so callers may dereference `out`
    // whenever the result is a success.
    if (SUCCEEDED(hr) && !out) hr = E_NOINTERFACE;
    return hr;
}

// Returns the cached pointer if there is one, else fetches the factory. A factory that is not
// agile is handed out for this call but not cached, so the next call fetches it again.
HRESULT statics(ComPtr<IUserConsentVerifierStatics>& out) {
    if (IUserConsentVerifierStatics* cached = g_statics.load(std::memory_order_acquire)) {
        out = ComPtr<IUserConsentVerifierStatics>::share(cached);
        return S_OK;
    }
    HString cls;
    HRESULT hr = cls.assign(kClassName);
    if (FAILED(hr)) return hr;
    hr = activation_factory(cls.get(), out);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> agile;
    if (SUCCEEDED(out->QueryInterface(win::kIidAgileObject, agile.put_void()))) {
        IUserConsentVerifierStatics* expected = nullptr;
        // Taken before the exchange, because another thread can pick up the pointer as soon as it
        // is stored.
        out->AddRef();  // the slot's own reference
        // On failure the exchange writes the pointer already in the slot into `expected`, which is
        // what gets shared below.
        if (!g_statics.compare_exchange_strong(expected, out.get(), std::memory_order_acq_rel)) {
            // Another thread stored first: use its copy, drop ours.
            out->Release();
            out = ComPtr<IUserConsentVerifierStatics>::share(expected);
        }
    }
    return S_OK;
}

std::unexpected<std::string> failure(std::string_view doing, HRESULT hr) {
    return fail(std::string(doing) + win::hresult_text(hr));
}

}  // namespace

Result<ConsentOutcome> request_user_consent(const std::string& prompt) {
    HString message;
    HRESULT hr = message.assign(win::widen(prompt));
    if (FAILED(hr)) return failure(win::kRequestFailed, hr);
    ComPtr<IUserConsentVerifierStatics> s;
    hr = statics(s);
    if (FAILED(hr)) return failure(win::kRequestFailed, hr);
    ComPtr<win::IAsyncOperationT<ConsentResultType>> op;
    hr = s->RequestVerificationAsync(message.get(), op.put());
    // Guards the wait below against a call that reports success but delivers no operation.
    if (SUCCEEDED(hr) && !op) hr = E_POINTER;
    if (FAILED(hr)) return failure(win::kRequestFailed, hr);
    // Blocks the calling thread until the person answers or the operation fails.
    auto result = win::wait_for_operation(op.get());
    if (!result) return failure(win::kWaitFailed, result.error());
    return win::consent_outcome_of(*result);
}

const char* user_consent_verifier() { return "windows-hello"; }

Result<bool> user_consent_available() {
    ComPtr<IUserConsentVerifierStatics> s;
    HRESULT hr = statics(s);
    if (FAILED(hr)) return failure(win::kAvailabilityFailed, hr);
    ComPtr<win::IAsyncOperationT<ConsentAvailabilityType>> op;
    hr = s->CheckAvailabilityAsync(op.put());
    if (SUCCEEDED(hr) && !op) hr = E_POINTER;
    if (FAILED(hr)) return failure(win::kAvailabilityFailed, hr);
    auto result = win::wait_for_operation(op.get());
    if (!result) return failure(win::kAvailabilityWaitFailed, result.error());
    // Any other availability state is a plain false; an error is returned only when the question
    // itself could not be asked or awaited.
    return *result == win::kConsentAvailable;
}

}  // namespace vantor::platform
