#pragma once
// The menu-bar icon "main-tray" on the desktop's status-notifier tray (Ayatana AppIndicator:
// StatusNotifierItem with a dbusmenu menu over D-Bus): the idle and running images, the running
// timer as the label beside the icon, the product name as its title, and the menu.
//
// A tray host opens the menu on every click and never tells where the icon is, so the menu has an
// item of its own that shows or hides the popover, right after the status line; a middle click on
// the icon toggles the popover as well.
//
// Everything here runs on the GTK main thread, except icon_exists.

#include "common/result.hpp"
#include "state/app_context.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kolvex::tray {

inline constexpr std::string_view tooltip = "Kolvex";

// The menu's item ids.
inline constexpr std::string_view ticket_item = "ticket";
inline constexpr std::string_view popover_item = "popover";
inline constexpr std::string_view stop_item = "stop";
inline constexpr std::string_view open_item = "open";
inline constexpr std::string_view settings_item = "settings";
inline constexpr std::string_view quit_item = "quit";
inline constexpr std::string_view popover_item_text = "Show Popover";

// The icon names the tray host is given (the images live in a folder of our own).
inline constexpr std::string_view idle_icon_name = "kolvex-tray-idle";
inline constexpr std::string_view running_icon_name = "kolvex-tray-running";

// Creates the icon "main-tray", shown, with the timer's state as it is now, and its menu. An error
// when the icon cannot be made or already exists.
Result<void, std::string> setup_tray(AppContext& app);

// Starts the title loop: at once and then every second it sets the icon's label and image from
// the timer and the widget format, changed or not, for as long as the program runs.
void start_tray_update_loop(AppContext& app);

// Builds a fresh menu from the running timer and installs it on the icon; without the icon the
// menu is dropped.
void rebuild_menu(AppContext& app);

// Where the icon probably is when the popover item or the middle click arrives: a square of this
// many points centred on the pointer, which has just clicked in the tray or its menu. Tray hosts do
// not tell the icon's place.
inline constexpr double pointer_icon_size = 22;
std::optional<IconRect> pointer_rect();

// Acts on a chosen menu item: "stop" books the timer through the stop routine, "quit" does the
// same and then asks the program to exit with 0, "open" brings the main window forward,
// "settings" also shows the settings view, "popover" shows or hides the popover (dropping down from
// the pointer on X11, else in the screen's top-right corner). Any other id does nothing.
void handle_menu_event(AppContext& app, std::string_view id);

// True once the icon exists. Any thread.
bool icon_exists();

// Shows or hides the icon; nothing without one.
void set_icon_visible(bool visible);

// Rebuilds the menu of the icon, for the context the icon was made with; nothing without one.
void rebuild_icon_menu();

// Stops the title loop and removes the icon, before the context it was made with goes away.
void shutdown_tray();

} // namespace kolvex::tray
