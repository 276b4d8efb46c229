#pragma once
// The application shell on GTK 3 + WebKitGTK 4.1: the two windows with their web views on one
// WebKit context, the embedded pages served through our own URI scheme, and the bridge that
// carries the pages' calls to the program and events back to the pages.
//
// Every GTK and WebKit call happens on the main thread; other threads use post() and emit().

#include "host/window_events.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/asset_table.hpp"
#include "platform/bridge.hpp"
#include "platform/window_spec.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::platform {

struct ShellOptions {
    AssetTable assets;
    std::vector<WindowSpec> windows = app_windows();
    // Where the web views keep local storage and their caches; empty keeps nothing on disk.
    std::filesystem::path data_dir;
    std::filesystem::path cache_dir;
    CommandHandler on_command;
    AddonHandler on_addon;
    // Close requests and focus changes of the windows, on the main thread, with the window's
    // label. For a close request, true prevents the close (the window stays as the handler left
    // it). Without a handler, and when a close is not prevented, the window is hidden: the
    // windows live as long as the program.
    std::function<bool(std::string_view label, host::WindowEvent)> on_window_event;
    // Opens an http(s) address in the user's browser; the default spawns xdg-open.
    std::function<void(std::string const&)> open_external;
    // Lets a WebDriver session (WebKitWebDriver) drive the views. Only the end-to-end test build
    // of the program sets it; the product never does, and then also drops the inspector variables
    // from its environment.
    bool automation = false;
    // Script run in the program's own pages before any of theirs (never in other pages). The local
    // demonstration names its loopback account service here; empty in a normal run.
    std::string start_script;
};

// Opens the display for GTK on the X11 backend (positioning, keep-above and the taskbar hints
// need it; XWayland on a Wayland session). Idempotent; Shell::create calls it too. An error text
// when there is no display.
Result<void, std::string> open_display();

class Shell {
public:
    // Starts GTK on the X11 backend (it needs a display) and creates every window of the options,
    // hidden, with its page loading. An error text when GTK cannot start.
    static Result<std::unique_ptr<Shell>, std::string> create(ShellOptions);
    ~Shell();
    Shell(Shell const&) = delete;
    Shell& operator=(Shell const&) = delete;

    // Thread-safe. Runs fn on the main thread: at once when called there, else from the loop.
    void post(std::function<void()> fn);

    // Thread-safe. Sends an event to the page of every window; the payload crosses as JSON text
    // and is never spliced into script source.
    void emit(std::string name, Json payload);

    // Main thread only. nullptr for an unknown label.
    GtkWindow* window(std::string_view label) const;
    WebKitWebView* web_view(std::string_view label) const;
    std::vector<std::string> labels() const;

    // Main thread only. Calls fn once the window's page has finished loading and drawn a frame
    // (two animation frames later; a hidden window draws none until it is shown).
    void when_painted(std::string_view label, std::function<void()> fn);

    // Main thread only. The application menu that the windows' menu buttons pop up: the program's
    // one menu model, shown as a native menu whose items act through the action groups of the
    // window it pops up on. Held until the shell goes.
    void set_app_menu(GMenuModel* model);
    // Main thread only. Pops the application menu up on the window, under `anchor` (a rectangle
    // of its page in CSS pixels, the menu button's) and right-aligned with it; false when there
    // is no such window or no menu yet.
    bool popup_app_menu(std::string_view label, GdkRectangle anchor);
    // Main thread only. The window whose application menu is up, until the menu is done (after the
    // chosen item has acted); empty when none is. The menu holds the keyboard meanwhile, so GTK
    // counts no window as active, but its items act for that window.
    std::string app_menu_window() const;

    // Main thread only. Replaces the handler of add-on commands (it usually needs the Shell).
    void set_addon_handler(AddonHandler handler);
    // Main thread only. Replaces the handler of window events (it usually needs the shell port).
    void set_window_event_handler(std::function<bool(std::string_view, host::WindowEvent)> handler);

    // Runs the main loop until quit(); answers the code given to quit().
    int run();
    // Thread-safe.
    void quit(int code);

    struct Impl;

private:
    explicit Shell(std::shared_ptr<Impl>);
    std::shared_ptr<Impl> m_impl;
};

// Opens an http(s) address with xdg-open, as an argument vector without a shell. Any other
// address is refused.
Result<void, std::string> open_in_browser(std::string const& url);

// Runs fn on the main thread: at once when called there, else from the default main loop.
void post_to_main(std::function<void()> fn);

// Keeps the context-menu entries that edit text and copy; drops everything that navigates, opens
// windows, downloads or inspects, and separators left at either end.
void trim_context_menu(WebKitContextMenu* menu);

// True on the thread that made the Shell (the GTK main thread).
bool is_main_thread();

}
