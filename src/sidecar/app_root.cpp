/*
 * Finds the directory that holds the worker files, from the environment override or the running
 * program's location. The override wins without any check that it exists.
 */
#include "sidecar/app_root.h"

#include <system_error>

#include "core/path_text.h"
#include "platform/canonical_path.h"
#include "platform/env.h"
#include "platform/executable_path.h"

namespace vantor::sidecar {

AppRootSource AppRootSource::current() {
    return AppRootSource{platform::env_var("VANTOR_APP_ROOT"), platform::executable_path()};
}

bool path_exists(const std::filesystem::path& p) {
    std::error_code ec;
    auto st = std::filesystem::status(p, ec);
    return !ec && std::filesystem::exists(st);
}

std::filesystem::path resolve_app_root(const AppRootSource& source) {
    if (source.env_root) return path_from_utf8(*source.env_root);
    std::filesystem::path root = ".";
    if (source.executable && source.executable->has_parent_path()) root = source.executable->parent_path();
    if (!path_exists(root / "workers")) {
        // From /src/a/b/c this gives /src. If the path cannot be canonicalised, the executable's
        // directory stays the root.
        if (auto up = platform::canonical_path(root / ".." / ".." / "..")) root = *up;
    }
    return root;
}

}  // namespace vantor::sidecar
