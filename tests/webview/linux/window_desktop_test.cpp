// What the desktop expects of the window: the application's icon, and a
// download that asks where to save with the system's dialog (opened on the
// Downloads folder) and tells the page where it went.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "core/json.h"
#include "webview/app.h"
#include "webview/support/test_page.h"

using namespace vantor;
using vantor::testing::TestAssets;
namespace fs = std::filesystem;

namespace {

TestAssets& blank_page() {
    static TestAssets assets = [] {
        TestAssets a;
        a.add("/index.html", "text/html", "<!doctype html><html><body>app</body></html>");
        return a;
    }();
    return assets;
}

TEST(WindowDesktop, TheWindowHasTheApplicationIcon) {
    std::vector<std::pair<int, int>> sizes;
    auto app = webview::App::create(nullptr, [&](webview::App& a) -> Status {
        GList* icons = gtk_window_get_icon_list(GTK_WINDOW(a.window("main")->native_handle()));
        for (GList* l = icons; l; l = l->next)
            sizes.emplace_back(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)), gdk_pixbuf_get_height(GDK_PIXBUF(l->data)));
        g_list_free(icons);
        a.quit();
        return {};
    });
    ASSERT_TRUE(vantor::testing::run_with_watchdog(app, vantor::testing::test_config(blank_page())));
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{32, 32}, {64, 64}, {128, 128}}));
}

constexpr const char* kDownloadPage = R"JS(
(() => {
  const V = window.__VANTOR__;
  if (!V) return;
  V.listen('vantor://download', (p) => V.invoke('report', { end: p, reports: V.reportsDownloads }));
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['{"ok":true,"folders":[]}'], { type: 'application/json' }));
  a.download = 'vantor-favorites-2027-01-01.json';
  document.addEventListener('DOMContentLoaded', () => { document.body.appendChild(a); a.click(); });
})();
)JS";

// The dialog as the user meets it, answered by `answer` once it shows.
struct Dialog {
    std::string folder, name;
    bool seen = false;
    bool answered = false;  // its timeout source has ended
};

GtkFileChooser* open_save_dialog() {
    GList* tops = gtk_window_list_toplevels();
    GtkFileChooser* found = nullptr;
    for (GList* l = tops; l && !found; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_FILE_CHOOSER(l->data);
    g_list_free(tops);
    return found;
}

TEST(WindowDesktop, DownloadAsksWhereAndTellsThePage) {
    const fs::path dir = fs::temp_directory_path() / ("vantor-download-" + std::to_string(getpid()));
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "Downloads");
    fs::create_directories(dir / "chosen");
    // The Downloads folder of this user, as the desktop names it.
    std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (dir / "Downloads").string() << "\"\n";
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    unsetenv("VANTOR_SAVE_AS");

    struct Case {
        const char* what;
        bool accept;
        std::string want;
    } cases[] = {
        {"saved where the user chose", true, to_compact(Json{{"saved", (dir / "chosen" / "vantor-favorites-2027-01-01.json").string()}})},
        {"cancelled", false, R"({"canceled":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestAssets assets;
        assets.add_script_page(kDownloadPage);
        Dialog dialog;
        Json report;
        std::pair<Dialog*, const Case*> answering{&dialog, &c};
        guint answerer = 0;
        auto app = webview::App::create(
            [&](webview::App& a, webview::Request& req, Answer r) {
                if (req.command != "report") return r.reject("未知命令: " + req.command);
                report = req.args;
                r.resolve("null");
                a.quit();
            },
            [&](webview::App&) -> Status {
                // Answers the dialog once it is up, as the user would.
                answerer = g_timeout_add(20, +[](gpointer p) -> gboolean {
                    auto* ctx = static_cast<std::pair<Dialog*, const Case*>*>(p);
                    GtkFileChooser* chooser = open_save_dialog();
                    if (!chooser) return G_SOURCE_CONTINUE;
                    if (ctx->first->seen) {
                        // The folder the user went to has loaded: save there.
                        char* now = gtk_file_chooser_get_current_folder(chooser);
                        const bool there = now && fs::path(now).filename() == "chosen";
                        g_free(now);
                        if (!there) return G_SOURCE_CONTINUE;
                        ctx->first->answered = true;
                        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                        return G_SOURCE_REMOVE;
                    }
                    // Once the dialog has gone to the folder it opens on.
                    char* folder = gtk_file_chooser_get_current_folder(chooser);
                    ctx->first->folder = folder ? folder : "";
                    g_free(folder);
                    if (fs::path(ctx->first->folder).filename() != "Downloads") return G_SOURCE_CONTINUE;
                    char* name = gtk_file_chooser_get_current_name(chooser);
                    ctx->first->name = name ? name : "";
                    g_free(name);
                    ctx->first->seen = true;
                    if (ctx->second->accept) {
                        const std::string chosen = (fs::path(ctx->first->folder).parent_path() / "chosen").string();
                        gtk_file_chooser_set_current_folder(chooser, chosen.c_str());
                        return G_SOURCE_CONTINUE;
                    }
                    ctx->first->answered = true;
                    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
                    return G_SOURCE_REMOVE;
                }, &answering);
                return {};
            });
        const bool ran = vantor::testing::run_with_watchdog(app, vantor::testing::test_config(assets));
        if (!dialog.answered && answerer) g_source_remove(answerer);
        ASSERT_TRUE(ran);
        ASSERT_TRUE(dialog.seen) << "no save dialog";
        EXPECT_EQ(dialog.folder, (dir / "Downloads").string());
        EXPECT_EQ(dialog.name, "vantor-favorites-2027-01-01.json");
        EXPECT_EQ(report["reports"], true);
        EXPECT_EQ(to_compact(report["end"]), c.want);
        if (c.accept) {
            std::ifstream in(dir / "chosen" / "vantor-favorites-2027-01-01.json");
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), R"({"ok":true,"folders":[]})");
        }
    }
    fs::remove_all(dir);
}

}  // namespace
