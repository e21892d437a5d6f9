#include "platform/key_store.h"

namespace vantor::platform {

// No TPM-backed provider on Linux yet (a tpm2-tss backend can fill this seam),
// so callers take their software fallback.
KeyStatus open_storage_provider(std::string_view, std::unique_ptr<KeyStorageProvider>& out) {
    out.reset();
    return kNteNotSupported;
}

}  // namespace vantor::platform
