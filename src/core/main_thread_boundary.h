#pragma once
// Where a panic on the main thread ends: the toolkit's C frames above us are
// never unwound through.
#include "core/panic.h"

namespace vantor {

// Ends the process (status 101) after a panic on the main thread; the panic
// hook has already reported it.
[[noreturn]] void end_process_after_panic();

// Runs f at a boundary where toolkit code called us: a panic or any other
// exception ends the process instead of unwinding through C frames.
template <class F>
void main_thread_boundary(F&& f) noexcept {
    try {
        try {
            f();
        } catch (...) {
            panic_from_current_exception();
        }
    } catch (...) {
        end_process_after_panic();
    }
}

}  // namespace vantor
