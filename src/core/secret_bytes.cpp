#include "core/secret_bytes.h"

#include <atomic>

namespace vantor {

void secure_wipe(void* data, std::size_t size) {
    // Volatile stores plus a fence keep the compiler from dropping the wipe.
    volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace vantor
