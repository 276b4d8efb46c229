#include "app/desktop/setup.hpp"

#include "host/startup.hpp"
#include "host/window_events.hpp"
#include "commands/config_commands.hpp"
#include "commands/window_commands.hpp"
#include "jira/config.hpp"
#include "platform/shell.hpp"
#include "server/server.hpp"
#include "state/events.hpp"
#include "tray/tray.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <memory>

namespace kolvex::app {

namespace {

// One item of the application menu: its action, text and shortcut (GTK's notation; none when
// empty). Actions without a handler of the program's own are the platform's standard items.
struct MenuEntry {
    char const* action;
    char const* text;
    char const* accel;
};

// The submenus, each a list of sections (the separators fall between sections).
constexpr MenuEntry about_section[] = { { "about-menu", "About Kolvex", "" } };
constexpr MenuEntry settings_section[] = {
    { "settings-menu", "Settings...", "<Control>comma" },
    { "check-for-updates", "Check for Updates...", "" },
};
constexpr MenuEntry hide_section[] = { { "hide", "Hide Kolvex", "" } };
constexpr MenuEntry quit_section[] = { { "quit", "Quit Kolvex", "<Control>q" } };
constexpr MenuEntry history_section[] = { { "undo", "Undo", "" }, { "redo", "Redo", "" } };
constexpr MenuEntry clipboard_section[] = {
    { "cut", "Cut", "" },
    { "copy", "Copy", "" },
    { "paste", "Paste", "" },
    { "select-all", "Select All", "" },
};
constexpr MenuEntry window_section[] = {
    { "window-minimize", "Minimize", "<Control>m" },
    { "window-close", "Close Window", "<Control>w" },
};

struct Section {
    MenuEntry const* entries;
    std::size_t count;
};
template<std::size_t N>
constexpr Section section(MenuEntry const (&entries)[N])
{
    return { entries, N };
}

struct Submenu {
    char const* title;
    std::array<Section, 4> sections;
    std::size_t count;
};

Submenu const submenus[] = {
    { "Kolvex", { section(about_section), section(settings_section), section(hide_section), section(quit_section) }, 4 },
    { "Edit", { section(history_section), section(clipboard_section) }, 2 },
    { "Window", { section(window_section) }, 1 },
};

// The edit items act on the page that has the keyboard focus; they have no shortcuts of their own,
// so that the page's own keys keep working in its text fields.
char const* editing_command(std::string_view action)
{
    if (action == "undo")
        return WEBKIT_EDITING_COMMAND_UNDO;
    if (action == "redo")
        return WEBKIT_EDITING_COMMAND_REDO;
    if (action == "cut")
        return WEBKIT_EDITING_COMMAND_CUT;
    if (action == "copy")
        return WEBKIT_EDITING_COMMAND_COPY;
    if (action == "paste")
        return WEBKIT_EDITING_COMMAND_PASTE;
    if (action == "select-all")
        return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    return nullptr;
}

struct MenuContext {
    AppContext* app;
    DesktopHooks hooks;
};

void on_action(GSimpleAction* action, GVariant*, gpointer data)
{
    auto* context = static_cast<MenuContext*>(data);
    std::string_view name = g_action_get_name(G_ACTION(action));
    platform::Shell& shell = *context->hooks.shell;
    if (auto const* command = editing_command(name)) {
        auto label = focused_window(shell);
        if (WebKitWebView* view = label.empty() ? nullptr : shell.web_view(label))
            webkit_web_view_execute_editing_command(view, command);
    } else if (name == "hide") {
        for (auto const& label : shell.labels()) {
            if (auto* window = context->app->shell.window(label))
                (void)window->hide();
        }
        (void)context->app->shell.set_activation_policy(ActivationPolicy::Accessory);
    } else if (name == "quit") {
        if (context->hooks.terminate)
            context->hooks.terminate();
    } else {
        handle_app_menu_event(*context->app, shell, name);
    }
}

// A shortcut runs its action as the menu item would.
gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data)
{
    auto* target = static_cast<std::pair<GActionGroup*, std::string>*>(data);
    g_action_group_activate_action(target->first, target->second.c_str(), nullptr);
    return TRUE;
}

void center_main(AppContext& app)
{
    if (auto* main = app.shell.window(main_window_label))
        (void)main->center();
}

} // namespace

std::string focused_window(platform::Shell& shell)
{
    // An item of the application menu acts for the window it was popped up on: the menu holds the
    // keyboard while it is up, and no window counts as focused then.
    if (auto label = shell.app_menu_window(); !label.empty())
        return label;
    for (auto const& label : shell.labels()) {
        GtkWindow* window = shell.window(label);
        if (window && shell.web_view(label) && gtk_window_is_active(window))
            return label;
    }
    return {};
}

void handle_app_menu_event(AppContext& app, platform::Shell& shell, std::string_view id)
{
    if (id == "about-menu") {
        host::bring_main_forward(app.shell);
        app.events.emit(events::show_about, Json(nullptr));
    } else if (id == "settings-menu") {
        host::bring_main_forward(app.shell);
        app.events.emit(events::main_window_navigate, Json("settings"));
    } else if (id == "check-for-updates") {
        host::bring_main_forward(app.shell);
        app.events.emit(events::check_for_updates, Json(nullptr));
    } else if (id == "window-minimize") {
        // Hidden rather than minimised, as the menu bar's own Minimize of a tray program does.
        auto label = focused_window(shell);
        if (label.empty())
            return;
        if (auto* window = app.shell.window(label))
            (void)window->hide();
        if (label == main_window_label)
            (void)app.shell.set_activation_policy(ActivationPolicy::Accessory);
    } else if (id == "window-close") {
        // Through the window's own close request, which hides it.
        auto label = focused_window(shell);
        if (GtkWindow* window = label.empty() ? nullptr : shell.window(label))
            gtk_window_close(window);
    }
}

Result<AppMenu, std::string> install_app_menu(AppContext& app, DesktopHooks hooks)
{
    if (!hooks.shell)
        return make_error(std::string("no shell to install the application menu on"));
    platform::Shell& shell = *hooks.shell;
    auto* context = new MenuContext { &app, std::move(hooks) };

    GSimpleActionGroup* actions = g_simple_action_group_new();
    GMenu* bar = g_menu_new();
    if (!actions || !bar)
        return make_error(std::string("cannot create the application menu"));
    std::vector<std::pair<std::string, std::string>> shortcuts;
    for (auto const& submenu : submenus) {
        GMenu* items = g_menu_new();
        for (std::size_t s = 0; s < submenu.count; ++s) {
            GMenu* part = g_menu_new();
            auto const& section = submenu.sections[s];
            for (std::size_t i = 0; i < section.count; ++i) {
                auto const& entry = section.entries[i];
                GSimpleAction* action = g_simple_action_new(entry.action, nullptr);
                g_signal_connect(action, "activate", G_CALLBACK(on_action), context);
                g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
                g_object_unref(action);
                std::string detailed = std::string("app.") + entry.action;
                GMenuItem* item = g_menu_item_new(entry.text, detailed.c_str());
                if (*entry.accel) {
                    g_menu_item_set_attribute(item, "accel", "s", entry.accel);
                    shortcuts.emplace_back(entry.accel, entry.action);
                }
                g_menu_append_item(part, item);
                g_object_unref(item);
            }
            g_menu_append_section(items, nullptr, G_MENU_MODEL(part));
            g_object_unref(part);
        }
        g_menu_append_submenu(bar, submenu.title, G_MENU_MODEL(items));
        g_object_unref(items);
    }

    // Every window gets the actions and the shortcuts.
    for (auto const& label : shell.labels()) {
        GtkWindow* window = shell.window(label);
        if (!window)
            continue;
        gtk_widget_insert_action_group(GTK_WIDGET(window), "app", G_ACTION_GROUP(actions));
        GtkAccelGroup* accels = gtk_accel_group_new();
        for (auto const& [accel, action] : shortcuts) {
            guint key = 0;
            GdkModifierType modifiers {};
            gtk_accelerator_parse(accel.c_str(), &key, &modifiers);
            if (key == 0)
                return make_error("cannot read the shortcut " + accel);
            auto* target = new std::pair<GActionGroup*, std::string>(G_ACTION_GROUP(actions), action);
            GClosure* closure = g_cclosure_new(G_CALLBACK(on_accel), target,
                [](gpointer data, GClosure*) { delete static_cast<std::pair<GActionGroup*, std::string>*>(data); });
            gtk_accel_group_connect(accels, key, modifiers, GTK_ACCEL_VISIBLE, closure);
        }
        gtk_window_add_accel_group(window, accels);
        g_object_unref(accels);
    }
    // The windows have no menu bar of their own: the pages' title bars pop this menu up.
    shell.set_app_menu(G_MENU_MODEL(bar));
    return AppMenu { G_MENU_MODEL(bar), G_ACTION_GROUP(actions) };
}

void spawn_loopback_server(AppContext& app, std::uint16_t port)
{
    server::ServerOptions options;
    options.port = port;
    app.runtime.spawn_loop(server::run_server(app, std::move(options)));
}

Result<void, std::string> setup_app(AppContext& app, DesktopHooks hooks)
{
    spawn_loopback_server(app, hooks.loopback_port);
    commands::restore_app_icon(app);
    TRY(tray::setup_tray(app));
    tray::start_tray_update_loop(app);
    host::start_sync(app);
    commands::set_tray_available(app, app.secrets && jira::JiraConfig::exists(*app.secrets));

    if (auto* main = app.shell.window(main_window_label)) {
        // Still hidden here, so tray-only; the taskbar entry comes when the window gains the focus.
        host::update_activation_policy(app.shell);
        (void)main->show();
        // Once more when the window manager has placed the window.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 50, [](gpointer data) -> gboolean {
                center_main(*static_cast<AppContext*>(data));
                return G_SOURCE_REMOVE;
            },
            &app, nullptr);
        (void)main->set_focus();
        (void)main->center();
        commands::force_repaint(*main);
    }

    TRY(install_app_menu(app, std::move(hooks)));
    return {};
}

}
