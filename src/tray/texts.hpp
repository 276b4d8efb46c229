#pragma once
// What the menu-bar icon shows, as plain functions of the timer, the chosen time format and the
// clock: the title beside the icon, the menu's status line, and how outside text becomes a menu
// label.

#include "state/shared_state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::tray {

// The parts of the title and the status line are joined by a middle dot with a blank each side.
inline constexpr std::string_view separator = " \u00B7 ";
inline constexpr std::string_view idle_title = "  --:--";
inline constexpr std::string_view no_timer_status = "No timer running";
inline constexpr std::string_view ticketless_status = "Tracking (no ticket)";
// The status line carries issue summaries from Jira and from the browser extension: longer ones are
// cut to this many characters, so that the menu keeps a sane width.
inline constexpr std::size_t status_line_max_chars = 80;

// Whole seconds from the start to now, truncated; zero for a start in the future.
std::uint64_t elapsed_seconds(std::int64_t now_ms, std::int64_t started_at_ms);

// The elapsed time in the widget format: 0 "01:02:05", 1 "01:02", 2 "1h 02m 05s", 3 "1h 02m";
// any other number as 0. Hours are not bounded.
std::string time_text(std::uint64_t seconds, std::uint8_t format);

// "  --:--" with no timer, "  KEY · time" with an issue, "  Tracking · time" without one.
std::string title_text(TimerState const& timer, std::uint8_t format, std::int64_t now_ms);

// The menu's first line: "No timer running"; "KEY · summary" when the cached summary is
// known and not empty, else the key alone; "Tracking (no ticket)" for a timer without an issue.
// Cut to status_line_max_chars characters.
std::string status_line(TimerState const& timer, std::optional<std::string> const& cached_summary);

// The text cut to at most max_chars characters (not bytes), the last one then an ellipsis; text
// that is not valid UTF-8 has its bad bytes replaced first.
std::string ellipsize(std::string_view text, std::size_t max_chars);

// The text as a menu label that the desktop shows literally: the menu protocol reads "_" as the
// mark of a keyboard mnemonic, so each one is doubled.
std::string literal_menu_label(std::string_view text);

} // namespace kolvex::tray
