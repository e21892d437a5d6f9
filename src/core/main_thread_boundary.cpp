#include "core/main_thread_boundary.h"

#include <cstdio>
#include <cstdlib>

namespace vantor {

void end_process_after_panic() {
    std::fflush(nullptr);
    std::_Exit(101);
}

}  // namespace vantor
