// The Windows Runtime pieces of user verification (computed interface ids,
// the blocking wait with its agile delegate, the activation failure path) and
// the display affinity of a real window.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <regex>
#include <thread>

#include "platform/os_error.h"
#include "platform/window_capture.h"
#include "platform/user_consent.h"
#include "platform/windows/consent_values.h"
#include "platform/windows/winrt_async.h"
#include "platform/windows/winrt_iid.h"

namespace vantor::platform {
namespace {

using win::IAsyncOperationCompletedHandlerT;
using win::IAsyncOperationT;

struct BoolType {
    static constexpr const char* kSignature = "b1";
    using Abi = boolean;
};
struct ResultType {
    static constexpr const char* kSignature = "enum(Windows.Security.Credentials.UI.UserConsentVerificationResult;i4)";
    using Abi = INT32;
};

// The ids of IAsyncOperation<Boolean> and AsyncOperationCompletedHandler<Boolean>
// as the system's windows.foundation.h lists them.
constexpr GUID IID___FIAsyncOperation_1_boolean = {0xcdb5efb3, 0x5788, 0x509d, {0x9b, 0xe1, 0x71, 0xcc, 0xb8, 0xa3, 0x36, 0x2a}};
constexpr GUID IID___FIAsyncOperationCompletedHandler_1_boolean = {
    0xc1d3d1a2, 0xae17, 0x5a5f, {0xb5, 0xa2, 0xbd, 0xcc, 0x88, 0x44, 0x88, 0x9a}};

TEST(WinRtIid, ParameterizedIdsMatchTheSystemHeaders) {
    EXPECT_TRUE(IsEqualGUID(IAsyncOperationT<BoolType>::iid(), IID___FIAsyncOperation_1_boolean))
        << win::guid_text(IAsyncOperationT<BoolType>::iid());
    EXPECT_TRUE(IsEqualGUID(IAsyncOperationCompletedHandlerT<BoolType>::iid(),
                            IID___FIAsyncOperationCompletedHandler_1_boolean))
        << win::guid_text(IAsyncOperationCompletedHandlerT<BoolType>::iid());
    EXPECT_EQ(win::pinterface_signature(win::kPiidAsyncOperation, "b1"),
              "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};b1)");
    // Enum instances differ from each other and carry version 5 and the variant.
    const GUID a = IAsyncOperationT<ResultType>::iid();
    const GUID h = IAsyncOperationCompletedHandlerT<ResultType>::iid();
    EXPECT_FALSE(IsEqualGUID(a, h));
    EXPECT_FALSE(IsEqualGUID(a, IID___FIAsyncOperation_1_boolean));
    for (const GUID& g : {a, h}) {
        EXPECT_EQ(g.Data3 >> 12, 5);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    }
    EXPECT_TRUE(std::regex_match(win::guid_text(a), std::regex("\\{[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}")));
}

// A stand-in operation: completes when told, from another thread if wanted.
class FakeOperation final : public IAsyncOperationT<ResultType>, public IAsyncInfo {
public:
    AsyncStatus status = AsyncStatus::Started;
    HRESULT results_hr = S_OK;
    HRESULT put_completed_hr = S_OK;
    INT32 value = 0;
    std::atomic<int> put_completed_calls{0};
    IAsyncOperationCompletedHandlerT<ResultType>* handler = nullptr;

    void complete(AsyncStatus final_status) {
        status = final_status;
        if (handler) {
            handler->Invoke(this, final_status);
            handler->Release();
            handler = nullptr;
        }
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IAsyncOperationT<ResultType>::iid()))
            *out = static_cast<IAsyncOperationT<ResultType>*>(this);
        else if (IsEqualGUID(riid, win::kIidAsyncInfo))
            *out = static_cast<IAsyncInfo*>(this);
        else
            return *out = nullptr, E_NOINTERFACE;
        return S_OK;  // lives on the test's stack: no counting
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandlerT<ResultType>* h) override {
        if (FAILED(put_completed_hr)) return ++put_completed_calls, put_completed_hr;
        h->AddRef();
        handler = h;
        // Counted only once the handler is in place: the completing threads
        // wait for the count and then use the handler.
        ++put_completed_calls;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandlerT<ResultType>**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResults(INT32* out) override {
        if (FAILED(results_hr)) return results_hr;
        *out = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Id(unsigned int* id) override { return *id = 1, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* s) override { return *s = status, S_OK; }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* e) override { return *e = S_OK, S_OK; }
    HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
};

TEST(WinRtWait, CompletedOperationsAreReadAtOnce) {
    FakeOperation op;
    op.status = AsyncStatus::Completed;
    op.value = 6;  // Canceled by the user: a result, not an error
    auto r = win::wait_for_operation<ResultType>(&op);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, 6);
    EXPECT_EQ(op.put_completed_calls, 0);

    FakeOperation failed;
    failed.status = AsyncStatus::Error;
    failed.results_hr = E_ACCESSDENIED;
    auto f = win::wait_for_operation<ResultType>(&failed);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error(), E_ACCESSDENIED);
}

TEST(WinRtWait, StartedOperationsWaitForTheAgileDelegate) {
    FakeOperation op;
    op.value = 0;
    std::thread completer([&] {
        while (op.put_completed_calls == 0) std::this_thread::yield();
        // The delegate is agile: the runtime may call it from its own thread.
        IUnknown* agile = nullptr;
        EXPECT_EQ(op.handler->QueryInterface(win::kIidAgileObject, reinterpret_cast<void**>(&agile)), S_OK);
        if (agile) agile->Release();
        IUnknown* marshal = nullptr;
        EXPECT_EQ(op.handler->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
        if (marshal) marshal->Release();
        IUnknown* self = nullptr;
        EXPECT_EQ(op.handler->QueryInterface(IAsyncOperationCompletedHandlerT<ResultType>::iid(),
                                             reinterpret_cast<void**>(&self)),
                  S_OK);
        if (self) self->Release();
        op.complete(AsyncStatus::Completed);
    });
    auto r = win::wait_for_operation<ResultType>(&op);
    completer.join();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, 0);
    EXPECT_EQ(op.put_completed_calls, 1);

    FakeOperation refused;
    refused.put_completed_hr = E_UNEXPECTED;
    auto f = win::wait_for_operation<ResultType>(&refused);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error(), E_UNEXPECTED);

    FakeOperation canceled;
    canceled.results_hr = E_ABORT;
    std::thread canceler([&] {
        while (canceled.put_completed_calls == 0) std::this_thread::yield();
        canceled.complete(AsyncStatus::Canceled);
    });
    auto c = win::wait_for_operation<ResultType>(&canceled);
    canceler.join();
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error(), E_ABORT);
}

// Wine has no Windows Hello: activation fails, reported at the request stage
// in the "message (0xXXXXXXXX)" form, also from a thread without COM, and
// again on a second call (nothing bad was cached).
TEST(WinUserConsent, ActivationFailureIsARequestStageError) {
    auto check = [](const auto& r, std::string_view stage) {
        if (r.has_value()) return;  // a system that has the class answers
        ASSERT_TRUE(r.error().starts_with(stage)) << r.error();
        const std::string system = r.error().substr(stage.size());
        EXPECT_TRUE(std::regex_match(system, std::regex("(.+ \\()?0x[0-9A-F]{8}\\)?"))) << r.error();
    };
    std::thread([&] {
        check(request_user_consent("验证身份以继续使用 vantor"), win::kRequestFailed);
        check(user_consent_available(), win::kAvailabilityFailed);
    }).join();
    check(user_consent_available(), win::kAvailabilityFailed);
}

TEST(WinUserConsent, VerificationResultValues) {
    const ConsentOutcome in_order[] = {ConsentOutcome::verified,        ConsentOutcome::no_device,
                                       ConsentOutcome::not_configured,  ConsentOutcome::policy_disabled,
                                       ConsentOutcome::busy,            ConsentOutcome::retries_exhausted,
                                       ConsentOutcome::canceled};
    for (int v = 0; v < 7; ++v) EXPECT_EQ(win::consent_outcome_of(v), in_order[v]) << v;
    EXPECT_EQ(win::consent_outcome_of(7), ConsentOutcome::unknown);
    EXPECT_EQ(win::consent_outcome_of(-1), ConsentOutcome::unknown);
}

LRESULT CALLBACK plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

TEST(WinDisplayAffinity, RealWindowAndInvalidHandle) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vantor-affinity-test";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"vantor", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
    if (!hwnd) GTEST_SKIP() << "no window station to create a window in: " << GetLastError();
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    const std::regex system_text(".* \\(os error [1-9][0-9]*\\)");
    auto protect = protect_window_from_capture(hwnd);
    if (wine) {
        // Wine refuses every affinity: the refusal must come with its code.
        ASSERT_FALSE(protect.has_value());
        EXPECT_TRUE(std::regex_match(protect.error(), system_text)) << protect.error();
        auto allow = allow_window_capture(hwnd);
        ASSERT_FALSE(allow.has_value());
        EXPECT_TRUE(std::regex_match(allow.error(), system_text)) << allow.error();
    } else {
        // Exclusion, or at least the monitor-only level, or the system's text.
        if (protect) {
            EXPECT_NE(*protect, CaptureLevel::none);
        } else {
            EXPECT_TRUE(std::regex_match(protect.error(), system_text)) << protect.error();
        }
        EXPECT_TRUE(allow_window_capture(hwnd).has_value());
    }
    DestroyWindow(hwnd);

    auto invalid = protect_window_from_capture(hwnd);
    ASSERT_FALSE(invalid.has_value());
    if (!wine) {
        EXPECT_EQ(invalid.error(), os_error_text(ERROR_INVALID_WINDOW_HANDLE));
    }
    EXPECT_TRUE(std::regex_match(invalid.error(), system_text)) << invalid.error();
    EXPECT_FALSE(allow_window_capture(nullptr).has_value());
}

}  // namespace
}  // namespace vantor::platform
