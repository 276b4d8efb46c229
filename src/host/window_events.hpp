#pragma once
// The shell's window and run events, and the routines the tray and the application menu share
// with them. The windows are never really closed: a close request hides them, and the process
// lives on in the tray until an exit request or a termination from outside.
//
// Presence rule: Regular (a taskbar entry) while the main window is shown, Accessory (tray only)
// while it is hidden or missing. Every function here runs on the main thread and ignores window
// failures.

#include "state/app_context.hpp"

#include <chrono>
#include <string_view>

namespace kolvex::host {

enum class WindowEvent { CloseRequested,
    FocusGained,
    FocusLost };
enum class RunEvent { ExitRequested,
    Reopen };

// How long the exit request waits for the stop routine before it lets the exit go on anyway.
inline constexpr std::chrono::milliseconds exit_stop_guard { 10'000 };

// The window-event handler, for events of every window. Answers true when a close request is to
// be prevented (the window was hidden instead):
// - "main" close requested: hidden, tray-only presence; the timer, tray and store are untouched.
// - "tray-popover" close requested: hidden; presence untouched.
// - "main" focus gained: the presence rule; then, when the page had minimised the window itself
//   (the was-minimized flag, swapped back to false in one step), one forced repaint.
// - "tray-popover" focus lost: hidden (remembered as a focus-loss hide, see ShellPort).
// Anything else, and any other window, does nothing and prevents nothing.
bool handle_window_event(AppContext& app, std::string_view label, WindowEvent event);

// The run-event handler:
// - exit requested: the exit-time stop (below); the exit is never prevented.
// - reopen (the program launched again while it runs): bring_main_forward.
// Answers false only when the exit-time stop did not finish within its guard.
bool handle_run_event(AppContext& app, RunEvent event);

// Runs the common stop routine as a task of the runtime and blocks the calling (main) thread until
// it is done, at most `guard`: a timer of 60 s or more is queued as a worklog with its whole
// seconds (a flush is started and not awaited), a shorter one is dropped, none does nothing. The
// routine only ever posts to the main thread, never waits on it, so the wait cannot deadlock on
// itself; should a worker be stuck anyway, the guard logs it and answers false so the exit goes on.
bool exit_time_stop(AppContext& app, std::chrono::milliseconds guard = exit_stop_guard);

// Regular when the main window is visible, Accessory when it is hidden, missing or cannot say.
void update_activation_policy(ShellPort& shell);

// Brings the main window forward: Regular presence, unminimise, show, focus, forced repaint; a
// missing main window skips all of it. Not centred, and no view is requested. For the reopen
// event, the application menu's About/Settings/Check for Updates and the tray's open entries.
void bring_main_forward(ShellPort& shell);

}
