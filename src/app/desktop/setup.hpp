#pragma once
// The setup hook, run once on the main thread when the event loop starts, and the application
// menu it installs.
//
// The application menu is a GMenu with its actions in the group "app" (about-menu, settings-menu,
// check-for-updates, hide, quit, the edit actions, window-minimize, window-close). The windows
// are frameless, so the shell shows it as a native menu popped up by the menu button of the main
// page's title bar (the window add-on's popup_app_menu); its keyboard shortcuts work in both
// windows everywhere.

#include "common/names.hpp"
#include "common/result.hpp"
#include "state/app_context.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kolvex::platform {
class Shell;
}

namespace kolvex::app {

// What the hook and the menu need besides the shared state.
struct DesktopHooks {
    platform::Shell* shell = nullptr;
    // Ends the program without the exit request: the running timer stays stored and goes on at
    // the next start (the menu's Quit and Ctrl+Q).
    std::function<void()> terminate;
    // Where the loopback server listens: the product's port; 0 (any free port) in tests.
    std::uint16_t loopback_port = names::loopback_port;
};

// In this order: the loopback server's task, the application icon, the menu-bar icon (its failure
// is the hook's error), the title loop, the connectivity loop and one flush, the menu-bar icon's
// visibility from the stored Jira connection, the main window shown, focused and centred (once
// more 50 ms later), and the application menu.
Result<void, std::string> setup_app(AppContext& app, DesktopHooks hooks);

// The application menu: the model, and the action group its items and shortcuts act through.
// Both stay alive for the life of the program.
struct AppMenu {
    GMenuModel* model = nullptr;
    GActionGroup* actions = nullptr;
};

// Builds the menu, installs its actions and shortcuts on every window of the shell and hands the
// model to the shell for its menu buttons. Fails only when GTK cannot make one of its parts.
Result<AppMenu, std::string> install_app_menu(AppContext& app, DesktopHooks hooks);

// Acts on the program's own menu items by id; anything else does nothing.
void handle_app_menu_event(AppContext& app, platform::Shell& shell, std::string_view id);

// The window of the shell that has the keyboard focus, by label (while the application menu is up,
// the window it was popped up on); empty when none has.
std::string focused_window(platform::Shell& shell);

// The loopback server for the browser extension, started as a task of the runtime that holds it
// until the runtime shuts down; the hook never waits for it, and a port held by another program
// ends only that task.
void spawn_loopback_server(AppContext& app, std::uint16_t port);

}
