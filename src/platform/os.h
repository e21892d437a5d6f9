#pragma once

namespace vantor::platform {

enum class Os { linux, windows };

// The system this build runs on (chosen per target by the build).
Os current_os();

}  // namespace vantor::platform
