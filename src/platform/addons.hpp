#pragma once
// The shell's own add-on commands that the pages may call ("plugin:<add-on>|<command>"): the app's
// identity, events between the pages, and the window commands the pages' own title bar uses.
// Every other add-on command is refused with the admission text, except those another handler
// serves (the settings store, the updater, process control come with their own modules).
//
// The window commands act on the window whose page made the call. Of the window-changing
// commands only minimize, close, start_dragging and toggle_maximize are granted: the pages show,
// hide and focus windows only through the application's own commands.

#include "common/version.hpp"
#include "platform/bridge.hpp"

#include <string>

namespace kolvex::platform {

class Shell;

struct AppIdentity {
    std::string name = "Kolvex";
    std::string version { app_version };
    std::string identifier = "com.kolvex.app";
};

// A handler for the built-in add-ons; `next` gets every call they do not serve (may be empty).
// Main thread only, like every page call.
AddonHandler builtin_addons(Shell& shell, AppIdentity identity, AddonHandler next = {});

}
