/*
 * Fills a buffer with system random bytes, trying BCryptGenRandom first and RtlGenRandom if that
 * fails. The second source starts again at the beginning of the buffer, so it overwrites a partial
 * fill by the first.
 */
#include "platform/system_random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "core/crypto.h"
#include "platform/windows/random_sources.h"

namespace vantor::platform {

namespace win {

bool bcrypt_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // The API takes a 32-bit count, so a larger request is split into pieces of at most 1 GiB.
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
        NTSTATUS st = BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // Error-severity statuses only; informational and warning ones succeed.
        if (static_cast<std::uint32_t>(st) >= 0xC0000000u) return false;
        done += n;
    }
    return true;
}

bool rtl_random(std::span<std::uint8_t> out) {
    // RtlGenRandom has no import library entry of its own name: it is
    // advapi32's SystemFunction036.
    using Fn = BOOLEAN(WINAPI*)(PVOID, ULONG);
    // Looked up once, on first use, and thread-safe as a static local. The module is not released,
    // so the pointer stays valid; a failed lookup is remembered too.
    static const Fn fn = [] {
        HMODULE mod = LoadLibraryW(L"advapi32.dll");
        return mod ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(mod, "SystemFunction036"))) : nullptr;
    }();
    if (!fn) return false;
    std::size_t done = 0;
    while (done < out.size()) {
        ULONG n = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
        if (!fn(out.data() + done, n)) return false;
        done += n;
    }
    return true;
}

Status fill_random(std::span<std::uint8_t> out, RandomSource first, RandomSource second) {
    if (first && first(out)) return {};
    if (second && second(out)) return {};
    // A source may have failed midway, so its partial output is cleared before the error is
    // returned.
    crypto::wipe(out.data(), out.size());
    return fail(kRandomUnavailable);
}

}  // namespace win

Status system_random(std::span<std::uint8_t> out) { return win::fill_random(out, win::bcrypt_random, win::rtl_random); }

}  // namespace vantor::platform
