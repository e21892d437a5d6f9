// Launch to page loaded: the real start-up sequence (panic hook, log, config
// record, window, setup hook) with the embedded UI, timed from before the
// process is created until the main window's page has finished loading.
// Median of 10 launches, beside the bare engine's floor in the same run: a
// plain GTK window with a web view loading a one-line page.
//   xvfb-run -a bench_shell_launch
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

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/run.h"
#include "webview/window.h"

using namespace vantor;

namespace {

void report_loaded(int fd) {
    char c = 'L';
    if (write(fd, &c, 1) != 1) std::_Exit(2);
    std::fflush(nullptr);
    std::_Exit(0);
}

[[noreturn]] void floor_child(int fd) {
    gtk_init(nullptr, nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1440, 900);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show_all(win);
    static int out = fd;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                         if (e == WEBKIT_LOAD_FINISHED) report_loaded(out);
                     }),
                     nullptr);
    webkit_web_view_load_html(view, "<html><body>x</body></html>", "http://localhost/");
    gtk_main();
    std::_Exit(3);
}

// Median launch time of the given child mode; negative when a launch failed.
double median_launch(char* self, const char* mode) {
    std::vector<double> ms;
    for (int i = 0; i < 11; ++i) {
        int p[2];
        if (pipe(p) != 0) return -1;
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            std::string fd = std::to_string(p[1]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl("/proc/self/exe", self, mode, fd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(p[1]);
        char c = 0;
        ssize_t n = read(p[0], &c, 1);
        auto t1 = std::chrono::steady_clock::now();
        close(p[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (n != 1) return -1;
        // The first launch warms the file cache and the engine's data directory.
        if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return (ms[4] + ms[5]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) floor_child(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        int fd = std::atoi(argv[2]);
        shell::RunOptions options;
        options.on_page_loaded = [fd](webview::Window& w) {
            if (w.label() == "main") report_loaded(fd);
        };
        return shell::run(options);
    }
    auto data = std::filesystem::temp_directory_path() / ("vantor-launch-" + std::to_string(getpid()));
    setenv("LOCALAPPDATA", data.c_str(), 1);
    // Alternate so that load on the machine hits both alike.
    for (int round = 1; round <= 2; ++round) {
        double floor = median_launch(argv[0], "--floor");
        double ours = median_launch(argv[0], "--child");
        std::printf("round %d: launch to page loaded, median of 10: vantor %.1f ms; bare engine floor %.1f ms\n", round,
                    ours, floor);
    }
    std::filesystem::remove_all(data);
    return 0;
}
