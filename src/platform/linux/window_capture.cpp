/*
 * Refuses capture protection with the ENOTSUP text; allowing capture succeeds, as nothing was ever
 * blocked.
 */
#include <cerrno>

#include "platform/os_error.h"
#include "platform/window_capture.h"

namespace vantor::platform {

Result<CaptureLevel> protect_window_from_capture(void*) { return fail(os_error_text(ENOTSUP)); }

Status allow_window_capture(void*) { return {}; }

}  // namespace vantor::platform
