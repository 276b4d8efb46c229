#pragma once
// The tray popover's placement and its click debounce, as plain functions over monitor geometry
// and time. The shell feeds them what the display reports and moves the window accordingly.

#include "state/shell_port.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace kolvex::popover {

// In points; times the monitor's scale (truncated toward zero) gives physical pixels.
inline constexpr double popover_width = 400;
inline constexpr double popover_height = 560;
inline constexpr double gap_below_icon = 6;
inline constexpr double right_margin = 8;
inline constexpr double top_margin = 32;

// A monitor as the display reports it: its full bounds (not the work area) in physical pixels, and
// its scale factor (2.0 on a high-density screen).
struct Monitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    bool operator==(Monitor const&) const = default;
};

struct Point {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(Point const&) const = default;
};

// The popover's top-left corner in physical pixels, or none when no monitor is known (the window
// then stays where it is).
// - The monitor: with an icon rectangle, the first of `monitors` that holds the rectangle's centre
//   (left and top edges inside, right and bottom edges outside); otherwise, or when none holds it,
//   `window_monitor` (the one the popover is on), then `primary`.
// - With an icon rectangle the popover is centred under it, 6 points below; without one it sits 8
//   points from the monitor's right edge and 32 from its top.
// - Then it is kept on the monitor; a monitor smaller than the popover gets its left (top) edge.
std::optional<Point> place(std::optional<IconRect> icon, std::span<Monitor const> monitors,
    std::optional<Monitor> window_monitor, std::optional<Monitor> primary);

// A click on the tray icon reaches the program after the popover lost the focus to the tray (and
// hid itself), so the toggle it sends would show the popover again. A toggle that arrives within
// `window` after a focus-loss hide therefore counts as that hide and does nothing.
class ToggleDebounce {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds window { 300 };

    void hidden_on_focus_loss(Clock::time_point when) { m_hidden_at = when; }
    // True when this toggle is the click that caused the last focus-loss hide; it is used up.
    bool swallow_toggle(Clock::time_point when);

private:
    std::optional<Clock::time_point> m_hidden_at;
};

}
