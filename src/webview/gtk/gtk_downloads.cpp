/*
 * Reports how each download of a WebKit context ends, after settling where it is saved. Each
 * started download gets its own Pending record, which its signal handlers share. The destination
 * comes from an environment variable under automation or else from a save dialog, and both routes
 * meet in decide(). The first outcome reported reaches the caller's callback and later ones are
 * dropped; the "finished" handler then frees the record.
 */
#include "webview/gtk/gtk_downloads.h"

#include <gtk/gtk.h>

#include "core/main_thread_boundary.h"

#include <memory>
#include <string>

namespace vantor::webview {

namespace {

using Done = std::function<void(WebKitWebView*, const DownloadOutcome&)>;

struct Downloads {
    bool automation = false;
    Done done;
};

// One download, from its start to its last signal ("finished" always comes last).
struct Pending {
    // Borrowed from the "download-started" handler's data, which owns it.
    Downloads* owner;
    WebKitWebView* view;  // weak: the window may be gone first
    // Stays empty until decide() accepts a destination, so a failure before that reports no path.
    std::string path;
    bool reported = false;

    // First call wins. The later signals depend on this: a failed download still gets "finished",
    // whose `saved` report must be ignored. `view` may be null when `done` runs.
    void report(DownloadOutcome o) {
        if (reported) return;
        reported = true;
        main_thread_boundary([&] { owner->done(view, o); });
    }
};

// Falls back to the home directory when the special directory is unset or empty.
std::string downloads_folder() {
    const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return d && *d ? d : g_get_home_dir();
}

// Where the download goes; an empty `chosen` cancels it.
void decide(Pending* p, WebKitDownload* download, const std::string& chosen) {
    if (chosen.empty()) {
        // Report before cancelling, so that the "failed" signal the cancel brings finds the
        // outcome already set.
        p->report({DownloadOutcome::State::canceled, {}, {}});
        webkit_download_cancel(download);
        return;
    }
    // Returns null for a path that is not absolute: with VANTOR_SAVE_AS set to "out.pdf" the
    // download ends as failed.
    char* uri = g_filename_to_uri(chosen.c_str(), nullptr, nullptr);
    if (!uri) {
        // Must come before the cancel, or on_failed() would record this error as a cancellation by
        // the user.
        p->report({DownloadOutcome::State::failed, {}, "无法保存到 " + chosen});
        webkit_download_cancel(download);
        return;
    }
    p->path = chosen;
    // The dialog has asked about replacing an existing file already.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
}

// The save dialog, answered later: the download waits until then.
void ask_where(Pending* p, WebKitDownload* download, const char* suggested) {
    GtkWidget* top = p->view ? gtk_widget_get_toplevel(GTK_WIDGET(p->view)) : nullptr;
    GtkWidget* dialog = gtk_file_chooser_dialog_new("保存文件", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "取消", GTK_RESPONSE_CANCEL,
                                                    "保存", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, downloads_folder().c_str());
    gtk_file_chooser_set_current_name(chooser, suggested && *suggested ? suggested : "download");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // The dialog holds its own reference, keeping the download object alive until the user
    // answers.
    g_object_set_data_full(G_OBJECT(dialog), "vantor-download", g_object_ref(download), g_object_unref);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         auto* download = static_cast<WebKitDownload*>(g_object_get_data(G_OBJECT(d), "vantor-download"));
                         std::string chosen;
                         // Any other response, closing the window included, leaves `chosen` empty,
                         // which decide() treats as cancel.
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                 chosen = f;
                                 g_free(f);
                             }
                         }
                         // Runs before the dialog is destroyed, because `download` is borrowed
                         // from the dialog's data.
                         main_thread_boundary([&] { decide(static_cast<Pending*>(data), download, chosen); });
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     p);
    gtk_widget_show(dialog);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    // Without a non-empty variable, automation gets the dialog too.
    if (p->owner->automation) {
        if (const char* to = g_getenv("VANTOR_SAVE_AS"); to && *to) {
            decide(p, download, to);
            return TRUE;
        }
    }
    ask_where(p, download, suggested);
    // TRUE tells WebKit the destination is being handled here, even though the dialog answers
    // later.
    return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        p->report({DownloadOutcome::State::canceled, {}, {}});
    else
        p->report({DownloadOutcome::State::failed, p->path, error && error->message ? error->message : "下载失败"});
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    // Takes effect only if nothing was reported earlier, so it means success.
    p->report({DownloadOutcome::State::saved, p->path, {}});
    // Matches on `p`, removing all three handlers from on_started() before their data is freed.
    g_signal_handlers_disconnect_by_data(download, p);
    // GLib would otherwise write null into the freed record when the view goes away.
    if (p->view) g_object_remove_weak_pointer(G_OBJECT(p->view), reinterpret_cast<gpointer*>(&p->view));
    delete p;
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* p = new Pending{static_cast<Downloads*>(data), webkit_download_get_web_view(download), {}, false};
    // GLib sets `view` to null when the view is destroyed.
    if (p->view) g_object_add_weak_pointer(G_OBJECT(p->view), reinterpret_cast<gpointer*>(&p->view));
    g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), p);
    g_signal_connect(download, "failed", G_CALLBACK(&on_failed), p);
    g_signal_connect(download, "finished", G_CALLBACK(&on_finished), p);
}

}  // namespace

void handle_downloads(WebKitWebContext* context, bool automation, Done done) {
    // Lives as long as the context: the program's whole run.
    auto* d = new Downloads{automation, std::move(done)};
    // The destroy notifier frees Downloads once the handler is disconnected or the context is
    // finalized.
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(&on_started), d,
        +[](gpointer p, GClosure*) { delete static_cast<Downloads*>(p); }, GConnectFlags{});
}

}  // namespace vantor::webview
