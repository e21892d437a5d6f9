// A user dragging something onto a window, for the window tests: a small
// window at the top left of the screen offers URI (as text/uri-list and
// text/plain), and the X server's test extension moves the pointer from it
// to X,Y with the button held, then lets go. Exits 0 once the drag has ended
// with the target's answer, 1 when nothing took the drop, 2 on a bad start.
//   drop_source URI X Y
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static const char* uri;
static int target_x, target_y, step, result = 1;
static GtkWidget* source;

static void on_data_get(GtkWidget* w, GdkDragContext* ctx, GtkSelectionData* data, guint info, guint time, gpointer p) {
    (void)w, (void)ctx, (void)time, (void)p;
    if (info == 0) {
        gchar* uris[] = {(gchar*)uri, NULL};
        gtk_selection_data_set_uris(data, uris);
    } else {
        gtk_selection_data_set_text(data, uri, -1);
    }
}

static void on_drag_end(GtkWidget* w, GdkDragContext* ctx, gpointer p) {
    (void)w, (void)p;
    result = gdk_drag_drop_succeeded(ctx) ? 0 : 1;
    gtk_main_quit();
}

static Display* xdisplay(void) { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// Press inside the source, then walk to the target in small steps so that
// both sides see an ordinary drag, then release.
static gboolean walk(gpointer p) {
    (void)p;
    Display* d = xdisplay();
    const int steps = 40;
    if (step == 0) {
        XTestFakeMotionEvent(d, -1, 30, 30, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
    } else if (step <= steps) {
        int x = 30 + (target_x - 30) * step / steps, y = 30 + (target_y - 30) * step / steps;
        XTestFakeMotionEvent(d, -1, x, y, 0);
    } else if (step == steps + 5) {
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
        return G_SOURCE_REMOVE;
    }
    XFlush(d);
    step++;
    return G_SOURCE_CONTINUE;
}

static gboolean on_mapped(GtkWidget* w, GdkEvent* e, gpointer p) {
    (void)w, (void)e, (void)p;
    g_timeout_add(25, walk, NULL);
    return FALSE;
}

static gboolean give_up(gpointer p) {
    (void)p;
    fprintf(stderr, "drop_source: the drag did not end\n");
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    if (argc != 4 || !gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "usage: drop_source URI X Y (needs an X display)\n");
        return 2;
    }
    uri = argv[1];
    target_x = atoi(argv[2]);
    target_y = atoi(argv[3]);
    int ev, err, major, minor;
    if (!XTestQueryExtension(xdisplay(), &ev, &err, &major, &minor)) {
        fprintf(stderr, "drop_source: the X server has no test extension\n");
        return 2;
    }
    source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(source), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(source), 60, 60);
    gtk_window_move(GTK_WINDOW(source), 0, 0);
    GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}, {(gchar*)"text/plain", 0, 1}};
    gtk_drag_source_set(source, GDK_BUTTON1_MASK, targets, 2, GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE);
    g_signal_connect(source, "drag-data-get", G_CALLBACK(on_data_get), NULL);
    g_signal_connect(source, "drag-end", G_CALLBACK(on_drag_end), NULL);
    g_signal_connect(source, "map-event", G_CALLBACK(on_mapped), NULL);
    gtk_widget_add_events(source, GDK_STRUCTURE_MASK);
    gtk_widget_show_all(source);
    g_timeout_add_seconds(60, give_up, NULL);
    gtk_main();
    return result;
}
