// The updater's whole trip without a window, for the installer tests: check
// the server, download and check the package, hand it to the installer.
//   vantor_update_probe ENDPOINT PUBKEY FOLDER VERSION [ELEVATE|STEP_PROGRAM]
// ELEVATE (Linux) stands in for pkexec; STEP_PROGRAM (Windows) is the
// installed program that carries the update step. Prints one line:
// "offered X", then the outcome; exits 0 only when the hand-over happened.
#include <cstdio>
#include <string>

#include "platform/os.h"
#include "platform/package_install.h"
#include "updater/updater.h"

int main(int argc, char** argv) {
    using namespace vantor;
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s ENDPOINT PUBKEY FOLDER VERSION [ELEVATE|STEP_PROGRAM]\n", argv[0]);
        return 2;
    }
    const bool windows = platform::current_os() == platform::Os::windows;
    updater::UpdaterConfig c;
    c.endpoint = argv[1];
    c.public_key = argv[2];
    c.folder = argv[3];
    c.current_version = argv[4];
    c.product = "vantor";
    c.target = windows ? "windows" : "linux";
    c.arch = "x86_64";
    c.log = [](std::string_view line) { std::fprintf(stderr, "log: %.*s\n", int(line.size()), line.data()); };
    updater::Updater u(std::move(c));
    auto offered = u.check();
    if (!offered) {
        std::puts("nothing offered");
        return 1;
    }
    std::printf("offered %s\n", offered->version.text().c_str());
    auto path = u.fetch({});
    if (!path) {
        std::printf("refused: %s\n", path.error().c_str());
        return 1;
    }
    platform::InstallerPaths paths;
    if (argc > 5) {
        if (windows) paths.step_program = paths.restart_program = argv[5];
        else {
            paths.elevate = argv[5];
            paths.apt_get = "/bin/true";  // the stand-in installs by itself
        }
    }
    auto started = platform::install_package(*path, "passive", paths);
    if (!started) {
        std::printf("install failed: %s\n", started.error().c_str());
        return 1;
    }
    std::printf("handed over: %d %s\n", static_cast<int>(started->kind), started->command.c_str());
    std::fflush(stdout);
    return 0;
}
