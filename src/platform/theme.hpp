#pragma once
// The windows' theme follows the desktop's: the light or dark preference that the desktop portal
// publishes (org.freedesktop.appearance color-scheme) is pushed into GTK, so that the windows and
// the pages' prefers-color-scheme follow it, also when it changes while the program runs. Without
// a portal (or with "no preference") GTK's own theme settings stay in charge.

namespace kolvex::platform {

// Main thread only, once GTK runs. Asks the portal on the session bus without waiting for it.
void follow_system_theme();

// The portal's value: 1 prefers dark, 2 prefers light, anything else states no preference.
void apply_color_scheme(unsigned value);

}
