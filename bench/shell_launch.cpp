// Launch to page loaded: the real start-up sequence (panic hook, log, config
// record, window, setup hook) with the embedded UI, timed from before the
// process is created until the main window's page has finished loading.
// Median of 10 launches.   xvfb-run -a bench_shell_launch
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/run.h"
#include "webview/window.h"

using namespace vantor;

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        int fd = std::atoi(argv[2]);
        shell::RunOptions options;
        options.on_page_loaded = [fd](webview::Window& w) {
            if (w.label() != "main") return;
            char c = 'L';
            if (write(fd, &c, 1) != 1) std::_Exit(2);
            std::fflush(nullptr);
            std::_Exit(0);
        };
        return shell::run(options);
    }
    auto data = std::filesystem::temp_directory_path() / ("vantor-launch-" + std::to_string(getpid()));
    setenv("LOCALAPPDATA", data.c_str(), 1);
    std::vector<double> ms;
    for (int i = 0; i < 11; ++i) {
        int p[2];
        if (pipe(p) != 0) return 1;
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            std::string fd = std::to_string(p[1]);
            int null = open("/dev/null", 1);
            dup2(null, 2);
            execl("/proc/self/exe", argv[0], "--child", fd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(p[1]);
        char c = 0;
        ssize_t n = read(p[0], &c, 1);
        auto t1 = std::chrono::steady_clock::now();
        close(p[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (n != 1) {
            std::fprintf(stderr, "launch %d did not load\n", i);
            return 1;
        }
        // The first launch warms the file cache and the engine's data directory.
        if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::filesystem::remove_all(data);
    std::sort(ms.begin(), ms.end());
    std::printf("launch to page loaded: median %.1f ms of %zu launches (min %.1f, max %.1f)\n",
                (ms[4] + ms[5]) / 2, ms.size(), ms.front(), ms.back());
    return 0;
}
