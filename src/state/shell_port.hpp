#pragma once
// What the layers below the shell ask of the desktop shell: the main thread, the tray icon and its
// menu, the two windows by label, the application-wide taskbar presence, the application icon, the
// system browser, locale facts, haptics, error reports and exit. The GTK shell implements it; tests
// use a recording double.
//
// Unless a method says otherwise it may be called from any thread; the shell forwards work to the
// main thread itself. Nothing here may wait for the main thread while the caller holds a lock: the
// main thread may itself be waiting for the exit-time stop routine.

#include "common/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kolvex {

// The labels of the two windows the shell makes, both hidden at start.
inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view popover_window_label = "tray-popover";
// The id of the menu-bar icon.
inline constexpr std::string_view main_tray_id = "main-tray";

// Regular: the application shows in the taskbar and the window switcher. Accessory: tray only.
enum class ActivationPolicy { Regular,
    Accessory };

// Where the tray icon is on the screen: its top-left corner and size, in physical pixels of the
// desktop's coordinates (the monitors' bounds times their scale). The popover drops down from it.
struct IconRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(IconRect const&) const = default;
};

// Why the popover is hidden. A hide on focus loss is remembered for a moment: a click on the tray
// icon first takes the focus away from the popover, and the toggle that click sends right after
// must close the popover, not open it again.
enum class PopoverHide { Requested,
    FocusLost };

// One window of the shell. Failures carry the shell's own error text.
class WindowPort {
public:
    virtual ~WindowPort() = default;
    virtual Result<void, std::string> show() = 0;
    virtual Result<void, std::string> hide() = 0;
    virtual Result<void, std::string> minimize() = 0;
    virtual Result<void, std::string> unminimize() = 0;
    virtual Result<void, std::string> center() = 0;
    virtual Result<void, std::string> set_focus() = 0;
    virtual Result<bool, std::string> is_visible() = 0;
    // True for a dark theme; no value when the theme cannot be read.
    virtual std::optional<bool> is_dark_theme() = 0;
    // Makes the window draw itself again (after it came back from being minimized). Never fails.
    virtual void force_repaint() = 0;
};

class ShellPort {
public:
    virtual ~ShellPort() = default;

    // Runs `work` on the main thread later; returns at once and never waits for it.
    virtual void post_to_main(std::function<void()> work) = 0;

    // Rebuilds the tray menu from the running timer. Main thread only: callers elsewhere post it.
    virtual void rebuild_tray_menu() = 0;
    virtual bool tray_exists() = 0;
    virtual void set_tray_visible(bool visible) = 0;
    // The tray popover. Main thread only (page commands, tray clicks and window events all run
    // there); none of them waits for anything or reports a failure.
    //
    // Show: places the popover centred under the icon's rectangle (without one, in the top-right
    // corner of the monitor it is on), keeps it above other windows, shows and focuses it,
    // switches to tray-only presence unless the main window is visible, and emits
    // "tray-popover:refresh" to the pages.
    virtual void show_tray_popover(std::optional<IconRect> icon = std::nullopt) = 0;
    // Hide: hides the popover, then switches to tray-only presence unless the main window is
    // visible (also when there is no popover).
    virtual void hide_tray_popover(PopoverHide why = PopoverHide::Requested) = 0;
    // Toggle (the tray icon's click): hides a visible popover, shows a hidden one. A toggle within
    // 300 ms after a focus-loss hide does nothing: that hide already was what the click meant.
    virtual void toggle_tray_popover(std::optional<IconRect> icon = std::nullopt) = 0;

    // The window with this label, or null when the shell has none. The pointer stays valid for the
    // life of the shell.
    virtual WindowPort* window(std::string_view label) = 0;
    virtual Result<void, std::string> set_activation_policy(ActivationPolicy policy) = 0;
    // Makes the PNG image the application's icon.
    virtual Result<void, std::string> set_app_icon_png(std::span<std::uint8_t const> png) = 0;

    // Opens the address in the user's browser (no shell is involved).
    virtual Result<void, std::string> open_external(std::string_view url) = 0;
    // The user's locale identifier, such as "de_CH", when known.
    virtual std::optional<std::string> locale_identifier() = 0;
    // The country of the user's locale settings as the system records it (two letters on the
    // desktop, such as "CH"), when known. Used when the identifier names no region.
    virtual std::optional<std::string> country_code() = 0;
    // Performs a haptic tap: "generic", "alignment" or "levelChange". Devices without haptics
    // ignore it.
    virtual void haptic(std::string_view pattern) = 0;
    // An error-level message for the error-reporting client.
    virtual void report_error(std::string_view message) = 0;

    // The exit request (tray Quit, the quit command, the pages' process exit): returns at once;
    // on the main thread the shell then runs the exit-time stop routine (a running timer of at
    // least 60 s is queued as a worklog, a shorter one dropped; waited for at most 10 s) and ends
    // the program with `code`. Termination from outside (signals, the session ending) skips the
    // stop routine, so the running timer stays stored for the next start.
    virtual void request_exit(int code) = 0;
};

} // namespace kolvex
