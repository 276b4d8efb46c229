#include "tray/tray.hpp"

#include "host/window_events.hpp"

#include "cache/issues.hpp"
#include "commands/timer_commands.hpp"
#include "commands/window_commands.hpp"
#include "common/embedded_file.hpp"
#include "common/names.hpp"
#include "tray/texts.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

namespace kolvex::tray {

std::span<EmbeddedFile const> image_files();

namespace {

// The width the host reserves for the label, so that it does not jump every second.
constexpr char const* label_guide = "  ABCDEF-1234 \u00B7 00:00:00";

struct Icon {
    AppContext* app = nullptr;
    AppIndicator* indicator = nullptr;
};

// The icon, looked up by its id; it lives until the process ends.
Icon* the_icon = nullptr;
std::atomic<bool> icon_made { false };
// The title loop's main-loop source; 0 while none runs.
guint title_source = 0;

Icon* find_icon(std::string_view id)
{
    return id == main_tray_id ? the_icon : nullptr;
}

std::span<std::uint8_t const> image_bytes(std::string_view name)
{
    for (auto const& file : image_files()) {
        if (file.name == name)
            return file.bytes;
    }
    return {};
}

bool is_png(std::span<std::uint8_t const> bytes)
{
    if (bytes.empty())
        return false;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return false;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr)
        && gdk_pixbuf_loader_close(loader, nullptr) && gdk_pixbuf_loader_get_pixbuf(loader);
    if (!ok)
        gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return ok;
}

// The folder the host reads the images from: ours alone, in the user's runtime folder.
std::filesystem::path image_folder()
{
    return std::filesystem::path(g_get_user_runtime_dir()) / names::application_id / "tray";
}

// "Decodes" one image for the host: checks that it is a PNG and writes it where the host looks.
// The icon name on success; no value when the image is unusable or cannot be written.
std::optional<std::string> decode_image(std::string_view file, std::string_view icon_name)
{
    auto bytes = image_bytes(file);
    if (!is_png(bytes))
        return std::nullopt;
    auto folder = image_folder();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return std::nullopt;
    auto path = folder / (std::string(icon_name) + ".png");
    if (!g_file_set_contents(path.c_str(), reinterpret_cast<char const*>(bytes.data()), static_cast<gssize>(bytes.size()), nullptr))
        return std::nullopt;
    return std::string(icon_name);
}

// Adds `folder` to the default icon theme's search path unless it is there already.
void add_to_icon_search_path(std::filesystem::path const& folder)
{
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (!theme)
        return;
    gchar** paths = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &paths, &count);
    bool present = false;
    for (gint i = 0; i < count && !present; ++i)
        present = folder.native() == paths[i];
    g_strfreev(paths);
    if (!present)
        gtk_icon_theme_append_search_path(theme, folder.c_str());
}

struct Images {
    std::optional<std::string> idle;
    std::optional<std::string> running;
};

Images decode_images()
{
    return { decode_image("idle", idle_icon_name), decode_image("running", running_icon_name) };
}

GtkWidget* menu_item(AppContext& app, std::string_view id, std::string const& text, bool enabled)
{
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(literal_menu_label(text).c_str());
    gtk_widget_set_sensitive(item, enabled);
    g_object_set_data_full(G_OBJECT(item), "kolvex-item-id", g_strndup(id.data(), id.size()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
        auto* id = static_cast<char const*>(g_object_get_data(G_OBJECT(item), "kolvex-item-id"));
        handle_menu_event(*static_cast<AppContext*>(data), id ? id : "");
    }),
        &app);
    gtk_widget_show(item);
    return item;
}

void append_separator(GtkWidget* menu)
{
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_widget_show(separator);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
}

gboolean title_tick(gpointer data);

struct TitleLoop {
    AppContext* app;
    Images images;
};

} // namespace

bool icon_exists() { return icon_made.load(); }

Result<void, std::string> setup_tray(AppContext& app)
{
    if (the_icon)
        return make_error(std::string("the tray icon exists already"));

    // A menu of one disabled line until the full menu replaces it below.
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), menu_item(app, ticket_item, std::string(no_timer_status), false));

    auto images = decode_images();
    std::string title(idle_title);
    std::optional<std::string> image = images.idle;
    if (auto timer = app.timer.get()) {
        title = title_text(timer, 0, app.clock.now_ms());
        image = images.running ? images.running : images.idle;
    }

    auto folder = image_folder();
    // Put our folder on the icon theme's search path before the indicator does. When it has to show
    // the icon itself (no tray host took it), the indicator looks for its folder there with a loop
    // that, on not finding it, reads past the end of the list; found, the loop stops inside it.
    // The indicator would add the folder there anyway.
    add_to_icon_search_path(folder);
    AppIndicator* indicator = app_indicator_new_with_path(std::string(main_tray_id).c_str(),
        image.value_or(std::string(idle_icon_name)).c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    if (!indicator) {
        g_object_ref_sink(menu);
        g_object_unref(menu);
        return make_error(std::string("cannot create the tray icon"));
    }
    app_indicator_set_title(indicator, std::string(tooltip).c_str());
    app_indicator_set_label(indicator, title.c_str(), label_guide);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

    the_icon = new Icon { &app, indicator };
    icon_made.store(true);
    rebuild_menu(app);
    return {};
}

void rebuild_menu(AppContext& app)
{
    auto timer = app.timer.get();
    std::optional<std::string> summary;
    if (timer && timer->issue_key && app.db) {
        auto issue = cache::get_issue_by_key(*app.db, *timer->issue_key);
        if (issue.has_value() && issue.value())
            summary = issue.value()->summary;
    }
    bool running = timer.has_value();

    GtkWidget* menu = gtk_menu_new();
    if (!menu) {
        std::fprintf(stderr, "rebuild_menu: failed to build menu: %s\n", "cannot create a menu");
        return;
    }
    auto append = [menu](GtkWidget* item) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), item); };
    append(menu_item(app, ticket_item, status_line(timer, summary), false));
    GtkWidget* popover = menu_item(app, popover_item, std::string(popover_item_text), true);
    append(popover);
    append(menu_item(app, stop_item, "Stop timer", running));
    append_separator(menu);
    append(menu_item(app, open_item, "Open app", true));
    append(menu_item(app, settings_item, "Settings...", true));
    append_separator(menu);
    append(menu_item(app, quit_item, "Quit", true));

    Icon* icon = find_icon(main_tray_id);
    if (!icon) {
        g_object_ref_sink(menu);
        g_object_unref(menu);
        return;
    }
    // The old target goes with the old menu: let go of it first.
    app_indicator_set_secondary_activate_target(icon->indicator, nullptr);
    app_indicator_set_menu(icon->indicator, GTK_MENU(menu));
    // The host's middle click activates this item.
    app_indicator_set_secondary_activate_target(icon->indicator, popover);
}

void rebuild_icon_menu()
{
    if (Icon* icon = find_icon(main_tray_id))
        rebuild_menu(*icon->app);
}

void set_icon_visible(bool visible)
{
    if (Icon* icon = find_icon(main_tray_id))
        app_indicator_set_status(icon->indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

void start_tray_update_loop(AppContext& app)
{
    if (title_source)
        return;
    auto* loop = new TitleLoop { &app, decode_images() };
    // The first tick is due at once.
    title_tick(loop);
    title_source = g_timeout_add_full(G_PRIORITY_DEFAULT, 1000, title_tick, loop,
        [](gpointer data) { delete static_cast<TitleLoop*>(data); });
}

void shutdown_tray()
{
    if (title_source) {
        g_source_remove(title_source);
        title_source = 0;
    }
    if (the_icon) {
        icon_made.store(false);
        app_indicator_set_status(the_icon->indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(the_icon->indicator);
        delete the_icon;
        the_icon = nullptr;
    }
}

namespace {

gboolean title_tick(gpointer data)
{
    auto* loop = static_cast<TitleLoop*>(data);
    AppContext& app = *loop->app;
    // One lock at a time: the format first, then the timer.
    auto format = app.widget_format.get();
    auto now = app.clock.now_ms();
    auto [title, running] = app.timer.with([&](TimerState const& timer) {
        return std::pair(title_text(timer, format, now), timer.has_value());
    });
    if (Icon* icon = find_icon(main_tray_id)) {
        app_indicator_set_label(icon->indicator, title.c_str(), label_guide);
        auto const& image = running ? loop->images.running : loop->images.idle;
        if (image)
            app_indicator_set_icon_full(icon->indicator, image->c_str(), running ? "Timer running" : "No timer running");
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

void handle_menu_event(AppContext& app, std::string_view id)
{
    if (id == stop_item) {
        // The stop routine asks for the menu rebuild itself; the main thread never waits for it.
        app.runtime.spawn([](AppContext& app) -> asio::awaitable<void> {
            (void)commands::stop_timer_inner(app);
            co_return;
        }(app));
    } else if (id == quit_item) {
        app.runtime.spawn([](AppContext& app) -> asio::awaitable<void> {
            co_await commands::stop_for_exit(app);
            app.shell.request_exit(0);
        }(app));
    } else if (id == open_item) {
        host::bring_main_forward(app.shell);
    } else if (id == settings_item) {
        app.shell.post_to_main([&app] { (void)commands::open_main_window(app, std::string("settings")); });
    } else if (id == popover_item) {
        app.shell.toggle_tray_popover(pointer_rect());
    }
}

std::optional<IconRect> pointer_rect()
{
    // Under Wayland the X server only sees the pointer over X windows, not over the panel.
    char const* session = std::getenv("XDG_SESSION_TYPE");
    if (std::getenv("WAYLAND_DISPLAY") || (session && std::string_view(session) == "wayland"))
        return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    double size = pointer_icon_size * scale;
    return IconRect { x * scale - size / 2, y * scale - size / 2, size, size };
}

} // namespace kolvex::tray
