#pragma once
#include <string>
#include <vector>

namespace vantor::platform {

// The executable name of every running process (all users, all sessions), as
// the system lists it: UTF-8, original case, extension included where the
// system shows one. Empty when the list cannot be read.
std::vector<std::string> running_process_names();

}  // namespace vantor::platform
