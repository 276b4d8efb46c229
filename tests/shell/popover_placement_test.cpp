// Where the tray popover goes, as a table over monitor geometry, and the debounce that lets a tray
// click close the popover that its own focus change has just hidden.

#include "popover/placement.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kolvex::popover {
namespace {

using namespace std::chrono_literals;

Monitor const retina { 0, 0, 2880, 1800, 2.0 };
Monitor const right_of_retina { 2880, 0, 1920, 1080, 1.0 };

TEST(PopoverPlacement, FollowsTheIconOrTheTopRightCornerAndStaysOnItsMonitor)
{
    struct Case {
        char const* name;
        std::optional<IconRect> icon;
        std::vector<Monitor> monitors;
        std::optional<Monitor> window_monitor;
        std::optional<Monitor> primary;
        std::optional<Point> expected;
    };
    std::vector<Case> const cases = {
        // 400 x 560 points at scale 2 are 800 x 1120 pixels, 8 from the right and 32 from the top.
        { "no icon, scale 2", std::nullopt, { retina }, retina, retina, Point { 2064, 64 } },
        // Centred under the icon (2022 - 400), 6 points (12 pixels) below its bottom edge.
        { "icon", IconRect { 2000, 0, 44, 48 }, { retina }, std::nullopt, std::nullopt, Point { 1622, 60 } },
        // 2472 would leave the screen: pulled back to 2880 - 800.
        { "icon near the right edge", IconRect { 2850, 0, 44, 48 }, { retina }, std::nullopt, std::nullopt, Point { 2080, 60 } },
        // The icon's centre is on the second monitor: its bounds and its scale (1) apply.
        { "second monitor", IconRect { 4000, 0, 30, 24 }, { retina, right_of_retina }, retina, retina, Point { 3815, 30 } },
        // A centre exactly on the first monitor's right edge is not inside it, but on the second.
        { "centre on the right edge", IconRect { 2858, 0, 44, 24 }, { retina, right_of_retina }, retina, retina,
            Point { 2880, 30 } },
        // ... and with no monitor to its right it is on none: the window's monitor is used, while
        // the rectangle still decides the place (then kept on that monitor).
        { "centre outside every monitor", IconRect { 2858, 0, 44, 24 }, { retina }, retina, std::nullopt, Point { 2080, 36 } },
        // No rectangle: the popover's own monitor, else the primary one, else nothing moves.
        { "window monitor first", std::nullopt, { retina, right_of_retina }, right_of_retina, retina, Point { 4392, 32 } },
        { "primary when the window has none", std::nullopt, { retina }, std::nullopt, right_of_retina, Point { 4392, 32 } },
        { "no monitor at all", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt },
        { "icon but no monitor", IconRect { 10, 0, 20, 20 }, {}, std::nullopt, std::nullopt, std::nullopt },
        // A monitor smaller than the popover: its left and top edges.
        { "tiny monitor", std::nullopt, { { 100, 50, 300, 400, 1.0 } }, Monitor { 100, 50, 300, 400, 1.0 }, std::nullopt,
            Point { 100, 50 } },
        { "tiny monitor, icon", IconRect { 350, 60, 20, 20 }, { { 100, 50, 300, 400, 1.0 } }, std::nullopt, std::nullopt,
            Point { 100, 50 } },
        // Fractional scale 1.5: 600 x 840 pixels, gap trunc(9.0) = 9, margins trunc(12.0) and trunc(48.0).
        { "scale 1.5, no icon", std::nullopt, { { 0, 0, 2400, 1500, 1.5 } }, Monitor { 0, 0, 2400, 1500, 1.5 }, std::nullopt,
            Point { 1788, 48 } },
        { "scale 1.5, icon", IconRect { 1000, 0, 33, 33 }, { { 0, 0, 2400, 1500, 1.5 } }, std::nullopt, std::nullopt,
            Point { 716, 42 } },
        // Scale 1.25: 500 x 700 pixels, margin trunc(10.0), top trunc(40.0), gap trunc(7.5) = 7.
        { "scale 1.25", IconRect { 1000.6, 0, 21.2, 30.5 }, { { 0, 0, 1600, 1000, 1.25 } }, std::nullopt, std::nullopt,
            Point { 761, 37 } },
        // The bottom edge clamps like the right one.
        { "icon at the bottom", IconRect { 500, 1000, 40, 40 }, { { 0, 0, 1280, 1080, 1.0 } }, std::nullopt, std::nullopt,
            Point { 320, 520 } },
        // Monitors left of and above the origin.
        { "negative origin", std::nullopt, { { -1920, -200, 1920, 1080, 1.0 } }, Monitor { -1920, -200, 1920, 1080, 1.0 },
            std::nullopt, Point { -408, -168 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(place(c.icon, c.monitors, c.window_monitor, c.primary), c.expected) << c.name;
}

TEST(PopoverPlacement, UnderXvfbWithoutAnIconItSitsInTheTopRightCorner)
{
    // The desktop tests' screen: 1280 x 800 at scale 1.
    Monitor screen { 0, 0, 1280, 800, 1.0 };
    EXPECT_EQ(place(std::nullopt, std::vector<Monitor> { screen }, screen, screen), (Point { 872, 32 }));
}

TEST(PopoverToggleDebounce, AToggleRightAfterAFocusLossHideIsThatHide)
{
    using Clock = ToggleDebounce::Clock;
    auto t0 = Clock::now();
    struct Case {
        char const* name;
        std::optional<std::chrono::milliseconds> hidden_before; // focus-loss hide, this long before the toggle
        bool swallowed;
    };
    for (auto const& c : std::initializer_list<Case> {
             { "no focus-loss hide", std::nullopt, false },
             { "at once", 0ms, true },
             { "within 300 ms", 299ms, true },
             { "after 300 ms", 300ms, false },
             { "long after", 5s, false },
         }) {
        ToggleDebounce debounce;
        if (c.hidden_before)
            debounce.hidden_on_focus_loss(t0 - *c.hidden_before);
        EXPECT_EQ(debounce.swallow_toggle(t0), c.swallowed) << c.name;
        // Each hide swallows at most one toggle: the next click toggles again.
        EXPECT_FALSE(debounce.swallow_toggle(t0 + 1ms)) << c.name;
    }
}

}
}
