#pragma once
// A StatusNotifierWatcher of the test's own on the session bus (the one a desktop's tray host
// runs): menu-bar icons register with it, and the test reads them over D-Bus as a host would: the
// item's properties, its dbusmenu layout, clicks on menu items and the middle click.
//
// It serves on a thread and a bus connection of its own, so that the reads work both against the
// real program in another process and against icons in the test process, provided the calls are
// made off the thread that serves those icons (the GTK main thread there).

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace kolvex::test {

struct MenuNode {
    int id = 0;
    std::string type; // "standard" or "separator"
    std::string label; // as sent, mnemonic marks included
    bool enabled = true;
    bool visible = true;
    std::vector<MenuNode> children;
};

struct MenuLayout {
    unsigned revision = 0;
    MenuNode root;
    // The child whose label is this text as sent; null when none.
    MenuNode const* find(std::string const& label) const;
};

class FakeSniWatcher {
public:
    // Owns org.kde.StatusNotifierWatcher on the current session bus (DBUS_SESSION_BUS_ADDRESS).
    // Started once per test process; null when the name could not be owned in time.
    static FakeSniWatcher* get();
    ~FakeSniWatcher();

    struct Item {
        std::string bus_name;
        std::string path;
    };
    // The item a process registered, waiting for its registration.
    std::optional<Item> wait_for_item(pid_t pid, std::chrono::milliseconds timeout);

    // The item's StatusNotifierItem property as text (Id, Title, Status, IconName, XAyatanaLabel,
    // Menu...); none when the call fails.
    std::optional<std::string> property(Item const& item, char const* name);
    std::optional<MenuLayout> menu(Item const& item);
    // dbusmenu Event(id, "clicked", 0, 0).
    bool click(Item const& item, int id);
    // The middle click: StatusNotifierItem.SecondaryActivate(0, 0).
    bool secondary_activate(Item const& item);

    // Waits until the property reads as `expected` (or passes `accept`); `last` gets the last value
    // read either way.
    bool wait_for_property(Item const& item, char const* name, std::string const& expected,
        std::chrono::milliseconds timeout, std::string* last = nullptr);
    bool wait_for_property(Item const& item, char const* name, std::function<bool(std::string const&)> const& accept,
        std::chrono::milliseconds timeout, std::string* last = nullptr);
    // Waits until the menu layout passes `accept`; the last layout read either way.
    std::optional<MenuLayout> wait_for_menu(Item const& item, std::function<bool(MenuLayout const&)> const& accept,
        std::chrono::milliseconds timeout);

private:
    FakeSniWatcher() = default;
    bool start();
    void on_register(std::string const& sender, std::string const& object);
    std::optional<std::string> menu_path(Item const& item);

    GDBusConnection* m_connection = nullptr;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::unique_ptr<struct WatcherThread> m_thread;
    unsigned m_owner_id = 0;
    unsigned m_object_id = 0;

    std::mutex m_mutex;
    bool m_owned = false;
    std::map<std::string, std::string> m_items; // bus name -> object path

    friend struct WatcherCallbacks;
};

}
