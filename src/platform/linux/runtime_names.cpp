/*
 * Gives node's two candidate paths under a root, runtime/node first, and its bare name for
 * searching.
 */
#include "platform/runtime_names.h"

namespace vantor::platform {

std::vector<std::filesystem::path> runtime_candidates(const std::filesystem::path& root) {
    return {root / "runtime" / "node", root / "node"};
}

std::string runtime_search_name() { return "node"; }

}  // namespace vantor::platform
