/*
 * Serves a minimal StatusNotifierWatcher from a dedicated thread with its own main context, while
 * the test thread uses the same connection for blocking reads and clicks. Registrations arrive on
 * the watcher thread and go into a mutex-guarded map; wait_for_item copies that map and asks the
 * bus which process owns each name. The Item it returns is the handle for the property, menu and
 * click calls. The waiting functions poll until a condition holds or a deadline passes. A watcher
 * has to come from get(), because the other calls need the connection that start() opens.
 */
#include "fake_sni_watcher.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace kolvex::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char const* watcher_xml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// Limits each blocking call separately. The waits below look at their deadline only between calls,
// so an unresponsive item can stretch them: one menu() makes two calls and may take up to 40
// seconds.
constexpr int call_timeout_ms = 20000;

// Used with the watcher's m_mutex and signalled both when the name is acquired and when an item
// registers, so a waiter has to check its own condition after waking.
std::condition_variable changed;

// Converts one (id, properties, children) tuple and recurses into its children. A property that is
// absent or has an unexpected type leaves the default in place, so a node sent without "type"
// reads as "standard" and one without "enabled" as enabled.
MenuNode read_node(GVariant* node)
{
    MenuNode out;
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    // The @ formats hand back new references to the two containers. The iterators below walk them
    // without keeping them alive, so they are released only at the end.
    g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
    out.id = id;
    out.type = "standard";
    GVariantIter iter;
    g_variant_iter_init(&iter, properties);
    char const* key;
    GVariant* value;
    // The key is borrowed from the dictionary, while each value is a new reference that has to be
    // released in every pass.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        std::string_view name = key;
        if (name == "label" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            out.label = g_variant_get_string(value, nullptr);
        else if (name == "type" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            out.type = g_variant_get_string(value, nullptr);
        else if (name == "enabled" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            out.enabled = g_variant_get_boolean(value);
        else if (name == "visible" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            out.visible = g_variant_get_boolean(value);
        g_variant_unref(value);
    }
    g_variant_iter_init(&iter, children);
    GVariant* child;
    // Each child is boxed in a variant; the "v" format unwraps it, so read_node receives the bare
    // tuple it expects.
    while (g_variant_iter_next(&iter, "v", &child)) {
        out.children.push_back(read_node(child));
        g_variant_unref(child);
    }
    g_variant_unref(properties);
    g_variant_unref(children);
    return out;
}

}

// Defined here so that the header needs only a forward declaration. The unique_ptr holding it
// requires the complete type when destroyed, so the watcher's destructor has to stay in this file.
struct WatcherThread {
    std::thread thread;
};

// Static functions that fit GDBus's C function pointers; the watcher arrives as the user data.
// They run on the watcher thread, whose context was the default when the object was registered.
struct WatcherCallbacks {
    static void method_call(GDBusConnection*, char const* sender, char const*, char const*, char const* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakeSniWatcher*>(data);
        // The bus name is taken from the message's sender and the argument is used as the object
        // path. Host registrations change nothing and just get the empty reply below.
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
            char const* object = nullptr;
            g_variant_get(parameters, "(&s)", &object);
            self->on_register(sender, object ? object : "");
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* get_property(GDBusConnection*, char const*, char const*, char const*, char const* name, GError**,
        gpointer data)
    {
        auto* self = static_cast<FakeSniWatcher*>(data);
        std::string_view property = name;
        // A host is reported from the start, without waiting for a RegisterStatusNotifierHost
        // call.
        if (property == "IsStatusNotifierHostRegistered")
            return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion")
            return g_variant_new_int32(0);
        // Each entry is the bus name and path joined without a separator: ":1.42" and "/Item"
        // become ":1.42/Item".
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->m_mutex);
        for (auto const& [bus_name, path] : self->m_items)
            g_variant_builder_add(&items, "s", (bus_name + path).c_str());
        return g_variant_builder_end(&items);
    }
};

// Makes a single attempt per process. A failure is remembered too, so later callers get null at
// once instead of waiting for the name again.
FakeSniWatcher* FakeSniWatcher::get()
{
    static std::unique_ptr<FakeSniWatcher> watcher;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto candidate = std::unique_ptr<FakeSniWatcher>(new FakeSniWatcher());
        if (candidate->start())
            watcher = std::move(candidate);
    }
    return watcher.get();
}

// Returns true only once the bus has granted the name. On false the object may be partly set up,
// and the destructor cleans up whatever exists.
bool FakeSniWatcher::start()
{
    char const* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address)
        return false;
    GError* error = nullptr;
    // The message bus flag makes GDBus perform the Hello handshake, which gives the connection the
    // unique name it needs to own names and have calls routed.
    auto flags = static_cast<GDBusConnectionFlags>(
        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    m_connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
    if (!m_connection) {
        g_error_free(error);
        return false;
    }
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::make_unique<WatcherThread>();
    m_thread->thread = std::thread([this] {
        // Has to come before the registrations: GDBus delivers their callbacks to the context that
        // is the thread's default at that moment, and m_loop runs this one.
        g_main_context_push_thread_default(m_context);
        static GDBusInterfaceVTable const vtable { WatcherCallbacks::method_call, WatcherCallbacks::get_property, nullptr, {} };
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
        // The object is exported before the name is requested, so a client that sees the name
        // appear can already call it.
        m_object_id = g_dbus_connection_register_object(m_connection, "/StatusNotifierWatcher", info->interfaces[0],
            &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        m_owner_id = g_bus_own_name_on_connection(
            m_connection, "org.kde.StatusNotifierWatcher",
            G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, char const*, gpointer data) {
                auto* self = static_cast<FakeSniWatcher*>(data);
                std::lock_guard lock(self->m_mutex);
                self->m_owned = true;
                changed.notify_all();
            },
            nullptr, this, nullptr);
        g_main_loop_run(m_loop);
        g_bus_unown_name(m_owner_id);
        g_dbus_connection_unregister_object(m_connection, m_object_id);
        g_main_context_pop_thread_default(m_context);
    });
    // The predicate is checked under the mutex before sleeping, so a name acquired before this
    // point is not missed.
    std::unique_lock lock(m_mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_owned; });
}

// Quits the loop on its own context, then joins the thread, which gives up the name and the object
// on its way out. The references are dropped only after the join because the thread uses them
// until then. Each step is guarded, as start() may have returned before creating these members.
FakeSniWatcher::~FakeSniWatcher()
{
    if (m_loop) {
        g_main_context_invoke(
            m_context, [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
    }
    if (m_thread && m_thread->thread.joinable())
        m_thread->thread.join();
    if (m_loop)
        g_main_loop_unref(m_loop);
    if (m_context)
        g_main_context_unref(m_context);
    if (m_connection)
        g_object_unref(m_connection);
}

// A second registration from the same sender replaces its earlier path. Entries are not removed
// when a sender leaves the bus.
void FakeSniWatcher::on_register(std::string const& sender, std::string const& object)
{
    {
        std::lock_guard lock(m_mutex);
        m_items[sender] = object;
    }
    // With no destination the signal is broadcast. It is sent after the mutex is released and
    // before the caller's method call is answered.
    g_dbus_connection_emit_signal(m_connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
        "StatusNotifierItemRegistered", g_variant_new("(s)", (sender + object).c_str()), nullptr);
    changed.notify_all();
}

// Scans at least once, even with a zero timeout, since the deadline is checked after each pass
// over the items.
std::optional<FakeSniWatcher::Item> FakeSniWatcher::wait_for_item(pid_t pid, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (true) {
        std::map<std::string, std::string> items;
        {
            // Works on a copy so that the mutex is not held during the bus calls below; the
            // watcher thread needs it to accept registrations.
            std::lock_guard lock(m_mutex);
            items = m_items;
        }
        for (auto const& [bus_name, path] : items) {
            GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
            // A name whose owner has left the bus yields no reply, so stale entries are skipped.
            if (!reply)
                continue;
            guint32 owner = 0;
            g_variant_get(reply, "(u)", &owner);
            g_variant_unref(reply);
            if (static_cast<pid_t>(owner) == pid)
                return Item { bus_name, path };
        }
        std::unique_lock lock(m_mutex);
        if (Clock::now() > deadline)
            return std::nullopt;
        // A registration may land between the copy and this wait, and its notification would be
        // missed; the 100 ms limit brings the next scan anyway. An early wake-up just costs one
        // more scan.
        changed.wait_for(lock, std::chrono::milliseconds(100));
    }
}

// Only strings and object paths are converted, the latter so that "Menu" can be read. A value of
// another type gives none, just like a failed call.
std::optional<std::string> FakeSniWatcher::property(Item const& item, char const* name)
{
    GVariant* reply = g_dbus_connection_call_sync(m_connection, item.bus_name.c_str(), item.path.c_str(),
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
    if (!reply)
        return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<std::string> out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        out = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
}

bool FakeSniWatcher::wait_for_property(Item const& item, char const* name, std::string const& expected,
    std::chrono::milliseconds timeout, std::string* last)
{
    return wait_for_property(
        item, name, [&](std::string const& value) { return value == expected; }, timeout, last);
}

bool FakeSniWatcher::wait_for_property(Item const& item, char const* name,
    std::function<bool(std::string const&)> const& accept, std::chrono::milliseconds timeout, std::string* last)
{
    auto deadline = Clock::now() + timeout;
    while (true) {
        auto value = property(item, name);
        if (last)
            *last = value.value_or("<none>");
        if (value && accept(*value))
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A returned layout does not prove success: at the deadline the last one comes back even if
// `accept` refused it, or none if that read failed. Callers have to check the content themselves.
std::optional<MenuLayout> FakeSniWatcher::wait_for_menu(Item const& item,
    std::function<bool(MenuLayout const&)> const& accept, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (true) {
        auto layout = menu(item);
        if ((layout && accept(*layout)) || Clock::now() > deadline)
            return layout;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<std::string> FakeSniWatcher::menu_path(Item const& item)
{
    return property(item, "Menu");
}

// Looks up the menu path on every call, so a changed "Menu" property is followed.
std::optional<MenuLayout> FakeSniWatcher::menu(Item const& item)
{
    auto path = menu_path(item);
    if (!path)
        return std::nullopt;
    // An empty name list asks for all properties. In the call below, 0 is the root node and -1
    // requests the whole tree without a depth limit.
    char const* all_properties[] = { nullptr };
    GVariant* reply = g_dbus_connection_call_sync(m_connection, item.bus_name.c_str(), path->c_str(),
        "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, all_properties),
        G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
    if (!reply)
        return std::nullopt;
    MenuLayout layout;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    layout.revision = revision;
    layout.root = read_node(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return layout;
}

// True means the item answered the call, not that the menu entry's action has finished or had an
// effect.
bool FakeSniWatcher::click(Item const& item, int id)
{
    auto path = menu_path(item);
    if (!path)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(m_connection, item.bus_name.c_str(), path->c_str(),
        "com.canonical.dbusmenu", "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

bool FakeSniWatcher::secondary_activate(Item const& item)
{
    GVariant* reply = g_dbus_connection_call_sync(m_connection, item.bus_name.c_str(), item.path.c_str(),
        "org.kde.StatusNotifierItem", "SecondaryActivate", g_variant_new("(ii)", 0, 0), nullptr,
        G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

// Looks only at the root's direct children, not inside submenus, and returns the first match. The
// pointer refers into this layout, so the layout has to outlive it.
MenuNode const* MenuLayout::find(std::string const& label) const
{
    for (auto const& child : root.children) {
        if (child.label == label)
            return &child;
    }
    return nullptr;
}

}
