#pragma once
// One running copy per user session. The program registers on the D-Bus session bus under its
// application id; a later launch finds the running copy there, asks it to reopen (its main window
// comes forward) and ends without touching the store or making windows. Without a session bus
// the program runs alone and says so once on standard error.
//
// The registered application is a GtkApplication, so that the application menu can be exported
// through it (gtk_application_set_menubar and its actions).

#include "common/names.hpp"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kolvex::platform {

class SingleInstance {
public:
    enum class Role {
        Primary, // this copy is the one that runs
        Secondary, // another copy runs: forward() to it, then end
        Alone, // no session bus: runs without the check
    };

    // Registers under `id`. Needs the display (open_display) first: the GtkApplication's start-up
    // runs here for the primary copy. Main thread only.
    static std::unique_ptr<SingleInstance> claim(char const* id = names::application_id);
    ~SingleInstance();
    SingleInstance(SingleInstance const&) = delete;
    SingleInstance& operator=(SingleInstance const&) = delete;

    Role role() const { return m_role; }
    // The registered application (also when it runs alone).
    GtkApplication* application() const { return m_app; }

    // Primary: called on the main thread each time another launch asks this copy to reopen.
    void on_reopen(std::function<void()> handler) { m_on_reopen = std::move(handler); }
    // Primary: called on the main thread with the addresses another launch was given (such as
    // "kolvex:" links), instead of on_reopen.
    void on_open(std::function<void(std::vector<std::string>)> handler) { m_on_open = std::move(handler); }

    // Secondary: hands the launch to the running copy (reopen, or open `uris` when there are any)
    // and waits until the request has left. True when it was sent.
    bool forward(std::vector<std::string> const& uris = {});

    // Primary: gives the name on the bus up now (before the program starts itself again, so that
    // the new copy becomes the primary one). Waits for the bus's answer.
    void release();

private:
    SingleInstance() = default;
    std::string m_id;
    GtkApplication* m_app = nullptr;
    Role m_role = Role::Alone;
    std::function<void()> m_on_reopen;
    std::function<void(std::vector<std::string>)> m_on_open;
};

}
