/*
 * Backs the shared test helpers: guards that undo an environment change or delete a directory when
 * they leave scope, and a runner that starts this same executable as a child and collects both its
 * streams. Failing to start the child is reported in the result, while failing to make a directory
 * throws.
 */
#include "support/test_env.h"

#include <random>
#include <system_error>
#include <thread>

#include "core/path_text.h"
#include "platform/env.h"
#include "platform/executable_path.h"
#include "platform/os.h"
#include "platform/os_error.h"
#include "platform/worker_process.h"

namespace vantor::testing_support {

std::optional<std::string> get_env(const std::string& name) { return platform::env_var_raw(name.c_str()); }

// name_ is declared before old_ and so is initialised first; the old value has to be looked up
// through it, as the parameter is already moved from.
ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(get_env(name_)) {
    value ? set_env(name_, *value) : unset_env(name_);
}

// A variable that was unset before is removed again, not left empty.
ScopedEnv::~ScopedEnv() { old_ ? set_env(name_, *old_) : unset_env(name_); }

TempDir::TempDir(const std::string& prefix) {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / (prefix + "-" + std::to_string(rd()));
        std::error_code ec;
        // False when it already exists: another name then.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
        // A real error, such as a parent that cannot be written, would otherwise be retried
        // forever.
        if (ec) throw std::filesystem::filesystem_error("cannot make a temporary directory", candidate, ec);
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken the owner's rights off the directory, which would keep remove_all from
    // emptying it. Errors go to ec because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path utf8_path(const std::string& text) { return path_from_utf8(text); }
std::string utf8_of(const std::filesystem::path& p) { return path_to_utf8(p); }

namespace {

// Any status but data and interrupted ends the loop, so a failed read returns the text so far,
// just as the end of the stream does.
std::string drain(platform::PipeReadEnd& pipe) {
    std::string text;
    char buf[4096];
    for (;;) {
        auto r = pipe.read(buf);
        if (r.status == platform::ReadStatus::data) {
            text.append(buf, r.bytes);
        } else if (r.status != platform::ReadStatus::interrupted) {
            return text;
        }
    }
}

}  // namespace

ChildRun run_this_program(const std::vector<std::string>& args) {
    ChildRun run;
    auto self = platform::executable_path();
    if (!self) {
        run.start_error = "the system does not say where this program is";
        return run;
    }
    auto spawned = platform::spawn_worker({path_to_utf8(*self), args, {}});
    if (!spawned) {
        run.start_error = spawned.error();
        return run;
    }
    // Both at once, so a child filling one pipe never waits on us.
    std::thread err_reader([&] { run.err = drain(spawned->err); });
    run.out = drain(spawned->out);
    // The thread writes into run, so it has to finish before run is returned.
    err_reader.join();
    spawned->process->wait_and_reap();
    return run;
}

std::string file_not_found_text() {
    // Linux: the text itself, so a change in how errors read is caught here.
    if (platform::current_os() == platform::Os::linux) return "No such file or directory (os error 2)";
    return platform::os_error_text(2);  // ERROR_FILE_NOT_FOUND, in the system's language
}

}  // namespace vantor::testing_support
