#pragma once
// The program's two windows as the application configuration fixes them.

#include <optional>
#include <string>
#include <vector>

namespace kolvex::platform {

struct Size {
    int width = 0;
    int height = 0;
};

struct WindowSpec {
    std::string label;
    std::string page; // resolved against the page origin: "index.html"
    std::string title;
    Size size;
    std::optional<Size> min_size;
    bool resizable = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    // Both windows are frameless and transparent: the pages draw their own rounded card and
    // title bar. Both are hidden at creation; the setup hook and the tray show them.
};

inline constexpr char const* main_window_label = "main";
inline constexpr char const* popover_window_label = "tray-popover";

// "main" (index.html, 1100 x 720, at least 600 x 450) and "tray-popover" (popover.html, 400 x 560,
// fixed size, above other windows, out of the taskbar), in that order.
std::vector<WindowSpec> app_windows();

}
