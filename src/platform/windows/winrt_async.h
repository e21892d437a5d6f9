#pragma once
// The Windows Runtime asynchronous operation interfaces we call, declared
// here from their documented shape, and a blocking wait for one operation.
//
// IAsyncOperation<T> and AsyncOperationCompletedHandler<T> are generic: the
// identifier of each instance is computed from its signature. `Tag` names the
// result type: `Tag::kSignature` is its WinRT type signature and
// `Tag::Abi` its value type in calls.
#include <windows.h>
#include <asyncinfo.h>
#include <inspectable.h>
#include <objidl.h>

#include <atomic>
#include <expected>
#include <utility>

#include "platform/windows/com_ptr.h"
#include "platform/windows/winrt_iid.h"

namespace vantor::platform::win {

// IAsyncOperation`1 and AsyncOperationCompletedHandler`1.
inline constexpr GUID kPiidAsyncOperation = {0x9fc2b0bb, 0xe446, 0x44e2, {0xaa, 0x61, 0x9c, 0xab, 0x8f, 0x63, 0x6a, 0xf2}};
inline constexpr GUID kPiidAsyncOperationCompletedHandler = {
    0xfcdcf02c, 0xe5d8, 0x4478, {0x91, 0x5a, 0x4d, 0x90, 0xb7, 0x4b, 0x83, 0xa5}};
inline constexpr GUID kIidAsyncInfo = {0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID kIidAgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

template <class Tag>
struct IAsyncOperationT;

template <class Tag>
struct IAsyncOperationCompletedHandlerT : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperationT<Tag>* operation, AsyncStatus status) = 0;

    static const GUID& iid() {
        static const GUID g = parameterized_iid(pinterface_signature(kPiidAsyncOperationCompletedHandler, Tag::kSignature));
        return g;
    }
};

template <class Tag>
struct IAsyncOperationT : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandlerT<Tag>* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandlerT<Tag>** handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(typename Tag::Abi* results) = 0;

    static const GUID& iid() {
        static const GUID g = parameterized_iid(pinterface_signature(kPiidAsyncOperation, Tag::kSignature));
        return g;
    }
};

// The Completed delegate: it only sets an event. It is agile (answers
// IAgileObject, marshals free-threaded), so the runtime calls it on whatever
// thread completes the operation instead of marshalling back to ours.
template <class Tag>
class EventCompletedHandler final : public IAsyncOperationCompletedHandlerT<Tag>, public IAgileObject {
public:
    // Takes its own duplicate of the event, so that it may outlive the waiter.
    static HRESULT create(HANDLE event, EventCompletedHandler** out) {
        *out = nullptr;
        HANDLE dup = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return HRESULT_FROM_WIN32(GetLastError());
        auto* h = new (std::nothrow) EventCompletedHandler(dup);
        if (!h) {
            CloseHandle(dup);
            return E_OUTOFMEMORY;
        }
        *out = h;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IAsyncOperationCompletedHandlerT<Tag>::iid())) {
            *object = static_cast<IAsyncOperationCompletedHandlerT<Tag>*>(this);
        } else if (IsEqualGUID(riid, kIidAgileObject)) {
            *object = static_cast<IAgileObject*>(this);
        } else if (IsEqualGUID(riid, IID_IMarshal)) {
            IUnknown* ftm = marshaler();
            return ftm ? ftm->QueryInterface(riid, object) : E_NOINTERFACE;
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperationT<Tag>*, AsyncStatus) override {
        SetEvent(event_);
        return S_OK;
    }

private:
    explicit EventCompletedHandler(HANDLE event) : event_(event) {}
    ~EventCompletedHandler() {
        if (IUnknown* f = ftm_.load()) f->Release();
        CloseHandle(event_);
    }

    IUnknown* marshaler() {
        IUnknown* cur = ftm_.load();
        if (cur) return cur;
        IUnknown* made = nullptr;
        if (FAILED(CoCreateFreeThreadedMarshaler(static_cast<IAsyncOperationCompletedHandlerT<Tag>*>(this), &made)) ||
            !made)
            return nullptr;
        if (!ftm_.compare_exchange_strong(cur, made)) {
            made->Release();
            return cur;
        }
        return made;
    }

    std::atomic<ULONG> refs_{1};
    HANDLE event_;
    std::atomic<IUnknown*> ftm_{nullptr};
};

// Blocks the calling thread until `op` has finished and gives its result,
// or the failing HRESULT (a canceled or failed operation included).
template <class Tag>
std::expected<typename Tag::Abi, HRESULT> wait_for_operation(IAsyncOperationT<Tag>* op) {
    ComPtr<IAsyncInfo> info;
    HRESULT hr = op->QueryInterface(kIidAsyncInfo, info.put_void());
    if (FAILED(hr)) return std::unexpected(hr);
    AsyncStatus status = AsyncStatus::Started;
    hr = info->get_Status(&status);
    if (FAILED(hr)) return std::unexpected(hr);
    if (status == AsyncStatus::Started) {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!event) return std::unexpected(HRESULT_FROM_WIN32(GetLastError()));
        ComPtr<EventCompletedHandler<Tag>> handler;
        hr = EventCompletedHandler<Tag>::create(event, handler.put());
        if (SUCCEEDED(hr)) hr = op->put_Completed(handler.get());
        handler.reset();
        if (FAILED(hr)) {
            CloseHandle(event);
            return std::unexpected(hr);
        }
        WaitForSingleObject(event, INFINITE);
        CloseHandle(event);
    }
    typename Tag::Abi value{};
    hr = op->GetResults(&value);
    if (FAILED(hr)) return std::unexpected(hr);
    return value;
}

}  // namespace vantor::platform::win
