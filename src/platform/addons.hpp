#pragma once
// The shell's own add-on commands that the pages may call ("plugin:<add-on>|<command>"): the app's
// identity, events between the pages, and the window commands the pages' own title bar uses.
// Every other add-on command is refused with the admission text, except those another handler
// serves: program_addons() hands the settings store, deep links, the updater and process control
// to their GUI-free host.
//
// The window commands act on the window whose page made the call. Of the window-changing
// commands only minimize, close, start_dragging and toggle_maximize are granted: the pages show,
// hide and focus windows only through the application's own commands. popup_app_menu
// ({x, y, width, height}: the menu button's rectangle in CSS pixels) pops the application menu up
// under that rectangle of the calling window.

#include "common/names.hpp"
#include "common/version.hpp"
#include "platform/bridge.hpp"

#include <string>

namespace kolvex::addons {
class AddonHost;
}

namespace kolvex::platform {

class Shell;

struct AppIdentity {
    std::string name = "Kolvex";
    std::string version { app_version };
    std::string identifier = names::application_id;
};

// A handler for the built-in add-ons; `next` gets every call they do not serve (may be empty).
// Main thread only, like every page call.
AddonHandler builtin_addons(Shell& shell, AppIdentity identity, AddonHandler next = {});

// A handler for the add-ons `host` serves (store, deep-link, updater, process); `next` gets every
// other call. Answers and progress-channel messages go back to the calling page.
AddonHandler program_addons(addons::AddonHost& host, AddonHandler next = {});

}
