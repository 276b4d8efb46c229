/*
 * Builds the window list that ShellOptions uses by default; fields left unset keep WindowSpec's
 * defaults, so the main window is resizable and the popover has no min_size.
 */
#include "platform/window_spec.hpp"

namespace kolvex::platform {

std::vector<WindowSpec> app_windows()
{
    WindowSpec main;
    main.label = main_window_label;
    main.page = "index.html";
    main.title = "Kolvex";
    main.size = { 1100, 720 };
    main.min_size = Size { 600, 450 };

    WindowSpec popover;
    popover.label = popover_window_label;
    popover.page = "popover.html";
    popover.title = "Kolvex Popover";
    popover.size = { 400, 560 };
    popover.resizable = false;
    popover.always_on_top = true;
    popover.skip_taskbar = true;

    return { main, popover };
}

}
