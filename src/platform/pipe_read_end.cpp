// The ownership moves of a pipe's read end are the same on every system; only
// closing and reading live in the backends.
#include "platform/worker_process.h"

namespace vantor::platform {

PipeReadEnd::PipeReadEnd(PipeReadEnd&& o) noexcept
    : native_(o.native_), watch_(o.watch_), tree_gone_(o.tree_gone_), left_(o.left_) {
    o.native_ = -1;
    o.watch_ = -1;
}

PipeReadEnd& PipeReadEnd::operator=(PipeReadEnd&& o) noexcept {
    if (this != &o) {
        close();
        native_ = o.native_;
        watch_ = o.watch_;
        tree_gone_ = o.tree_gone_;
        left_ = o.left_;
        o.native_ = -1;
        o.watch_ = -1;
    }
    return *this;
}

PipeReadEnd::~PipeReadEnd() { close(); }

}  // namespace vantor::platform
