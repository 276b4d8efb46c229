// The engine's floor for the side-by-side performance run: a trivial page in a WebKitGTK window of
// the main window's size (1100x720), drawn as the program draws (by the CPU where the machine has no
// GPU render node), with nothing else: no bridge, no store, no tray. With "--popover" a second, small
// window shows a trivial page too, sharing the first one's web process as the program's popover does.
// It runs until it is terminated; "webkit-floor: painted" goes to standard error once the first
// page has finished loading.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

bool has_gpu_render_node()
{
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

char const* const page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title></head>"
                         "<body style=\"margin:0;background:#f4f6fa;font:16px sans-serif\">"
                         "<h1 style=\"margin:40px\">A trivial page</h1><p style=\"margin:40px\">The engine's floor.</p></body></html>";

WebKitWebView* make_window(char const* title, int width, int height, WebKitWebView* related)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    WebKitSettings* settings = webkit_settings_new();
    if (!has_gpu_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GObject* view = related ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings, nullptr))
                            : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, nullptr));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    gtk_widget_show_all(window);
    return WEBKIT_WEB_VIEW(view);
}

}

int main(int argc, char** argv)
{
    bool popover = argc > 1 && std::strcmp(argv[1], "--popover") == 0;
    gtk_init(&argc, &argv);
    WebKitWebView* main_view = make_window("Floor", 1100, 720, nullptr);
    g_signal_connect(main_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_FINISHED) {
            std::fprintf(stderr, "webkit-floor: painted\n");
            std::fflush(stderr);
        }
    }),
        nullptr);
    if (popover)
        make_window("Floor Popover", 360, 520, main_view);
    g_unix_signal_add(
        SIGTERM, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_main();
    return 0;
}
