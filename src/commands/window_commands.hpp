#pragma once
// The main window, the application icon, the tray title's time format, the daily goal and the
// popover: commands of the pages and the routines the shell shares with them.
//
// Window operations go through ShellPort and run on the main thread: the sync commands are already
// there, the task commands post their window work there and await it.

#include "common/result.hpp"
#include "state/app_context.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kolvex::commands {

inline constexpr std::string_view daily_goal_range_error = "daily goal must be between 1 and 14 hours";
inline constexpr std::uint32_t min_daily_goal_hours = 1;
inline constexpr std::uint32_t max_daily_goal_hours = 14;

// Brings the main window forward (taskbar presence, unminimize, centre, show, focus, repaint) and
// then tells the pages which view to show ("main-window:navigate" with the view or null), also
// when there is no main window. Fails with the shell's text only when showing or focusing fails;
// no event is sent then. Main thread only (the tray menu's settings entry calls it there).
Result<void, std::string> open_main_window(AppContext& app, std::optional<std::string> const& view);

// Makes the window draw itself again completely; the shell runs it after the main window comes
// back from being minimized. Never fails. Main thread only.
void force_repaint(WindowPort& window);

// The embedded PNG image for a palette (exact name) and the dark flag. "vyn" has no light image of
// its own and any other name has none at all: both give the default image.
std::span<std::uint8_t const> icon_bytes_for(std::string_view palette, bool dark);

// Makes the image the application's icon; an image the shell cannot use leaves the icon as it
// was. Main thread only.
void apply_app_icon(ShellPort& shell, std::span<std::uint8_t const> png);

// Sets the icon the user chose last ("icon_palette", "icon_mode", "icon_dark"; "kolvex" light
// without any), following the main window's theme in the "system" mode. Run once at start-up on
// the main thread; never fails.
void restore_app_icon(AppContext& app);

// The tray title's time format: "hh:mm" 1, "hm_long" 2, "h_long" 3, anything else 0.
std::uint8_t widget_format_from_text(std::string_view format);

// The stored daily goal: an optional "+" and decimal digits within 32 bits, from 1 to 14; no value
// for anything else.
std::optional<std::uint32_t> parse_daily_goal(std::string_view text);

} // namespace kolvex::commands
