/*
 * Turns a tray icon rectangle or a fallback monitor into a popover corner in three steps: choose
 * the monitor, compute the corner with that monitor's scale, then clamp each axis separately.
 * Pixel positions are 64-bit, so adding 32-bit origins and sizes cannot overflow. The debounce
 * shares nothing with this; it remembers one hide time, which the next toggle consumes.
 */
#include "popover/placement.hpp"

#include <algorithm>
#include <cmath>

namespace kolvex::popover {

namespace {

std::int64_t points(double value, double scale) { return static_cast<std::int64_t>(std::trunc(value * scale)); }

bool holds(Monitor const& monitor, double x, double y)
{
    // Widened to double before adding: in 32 bits a negative x plus an unsigned width would wrap,
    // so -1920 + 1000 would give 4294966376 instead of -920.
    return monitor.x <= x && x < static_cast<double>(monitor.x) + monitor.width && monitor.y <= y
        && y < static_cast<double>(monitor.y) + monitor.height;
}

// Keeps [start, start + size) inside [origin, origin + extent) where it fits; else at origin.
std::int64_t keep_inside(std::int64_t start, std::int64_t size, std::int64_t origin, std::int64_t extent)
{
    if (start < origin)
        return origin;
    // For extent 1920 and size 400, a start of 1700 becomes 1520. The inner max covers a size
    // above the extent, where the difference falls below origin.
    return std::min(start, std::max(origin, origin + extent - size));
}

}

std::optional<Point> place(std::optional<IconRect> icon, std::span<Monitor const> monitors,
    std::optional<Monitor> window_monitor, std::optional<Monitor> primary)
{
    std::optional<Monitor> chosen;
    if (icon) {
        double cx = icon->x + icon->width / 2;
        double cy = icon->y + icon->height / 2;
        auto found = std::find_if(monitors.begin(), monitors.end(), [&](Monitor const& m) { return holds(m, cx, cy); });
        if (found != monitors.end())
            chosen = *found;
    }
    if (!chosen)
        chosen = window_monitor ? window_monitor : primary;
    if (!chosen)
        return std::nullopt;

    Monitor const& m = *chosen;
    std::int64_t const width = points(popover_width, m.scale);
    std::int64_t const height = points(popover_height, m.scale);
    Point at;
    if (icon) {
        at.x = static_cast<std::int64_t>(std::trunc(icon->x + icon->width / 2)) - width / 2;
        at.y = static_cast<std::int64_t>(std::trunc(icon->y + icon->height)) + points(gap_below_icon, m.scale);
    } else {
        at.x = m.x + static_cast<std::int64_t>(m.width) - points(right_margin, m.scale) - width;
        at.y = m.y + points(top_margin, m.scale);
    }
    at.x = keep_inside(at.x, width, m.x, m.width);
    at.y = keep_inside(at.y, height, m.y, m.height);
    return at;
}

bool ToggleDebounce::swallow_toggle(Clock::time_point when)
{
    if (!m_hidden_at)
        return false;
    auto since = when - *m_hidden_at;
    // Cleared before the window is tested, so a toggle that comes too late uses up the hide as
    // well.
    m_hidden_at.reset();
    return since >= Clock::duration::zero() && since < window;
}

}
