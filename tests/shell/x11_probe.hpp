#pragma once
// Looking at and poking the windows of another process on the test's X display.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace kolvex::test {

// The viewable window with exactly this title, searched through the whole tree (a program also
// has hidden helper windows that may carry its name); none when absent.
std::optional<unsigned long> x11_find_window(std::string const& display, std::string const& title);
// Whether the window is viewable (mapped, with mapped ancestors); none when it is gone.
std::optional<bool> x11_is_viewable(std::string const& display, unsigned long window);
// The window's place on the screen (root coordinates) and its size.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(ScreenRect const&) const = default;
};
// None when the window is gone.
std::optional<ScreenRect> x11_window_rect(std::string const& display, unsigned long window);
// True when the window's _NET_WM_STATE property on the X server holds this state (such as
// "_NET_WM_STATE_ABOVE"). A window of this process.
bool has_net_wm_state(GtkWindow* window, char const* state);
// Sends the window manager's close request (WM_DELETE_WINDOW), as a close button does.
bool x11_request_close(std::string const& display, unsigned long window);
// Whether the keyboard focus is on the window or inside it; none when the display cannot be read.
std::optional<bool> x11_has_focus(std::string const& display, unsigned long window);
// A click of the first mouse button at this point of the screen, as the user's mouse makes it
// (XTest): the pointer moves there, presses and releases.
bool x11_click(std::string const& display, int x, int y);
// Moves the pointer there, as the user's mouse does (XTest).
bool x11_move_pointer(std::string const& display, int x, int y);

}
