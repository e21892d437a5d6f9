#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace vantor::platform {

// Where the worker's JavaScript runtime may sit under the application root,
// first choice first.
std::vector<std::filesystem::path> runtime_candidates(const std::filesystem::path& root);

// The bare program name tried through the search path when no candidate exists.
std::string runtime_search_name();

}  // namespace vantor::platform
