/*
 * Carries the desktop's colour preference from the portal into GtkSettings without blocking.
 * follow_system_theme() asks for the session bus, on_bus() then subscribes to changes and requests
 * the current value, and both answers pass through apply_variant() to apply_color_scheme(). A
 * failure at any of the asynchronous steps ends the chain quietly and leaves GTK's setting as it
 * was.
 */
#include "platform/theme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace kolvex::platform {

namespace {

constexpr char const* portal_name = "org.freedesktop.portal.Desktop";
constexpr char const* portal_path = "/org/freedesktop/portal/desktop";
constexpr char const* settings_interface = "org.freedesktop.portal.Settings";

// The value comes as a variant, which older portals wrap once more.
void apply_variant(GVariant* value)
{
    // Takes over the caller's reference. Each round gets the inner value before it releases the
    // wrapper, so a uint32 1 wrapped twice takes two rounds and arrives as 1. A value of another
    // type is released without being applied.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        apply_color_scheme(g_variant_get_uint32(value));
    if (value)
        g_variant_unref(value);
}

void on_setting_changed(GDBusConnection*, char const*, char const*, char const*, char const*, GVariant* parameters, gpointer)
{
    char const* name_space = nullptr;
    char const* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    // The subscription does not filter by namespace, so changes of unrelated settings arrive here
    // too and must be sorted out.
    if (g_strcmp0(name_space, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0)
        apply_variant(g_variant_new_variant(value));
    else if (value)
        g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer)
{
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (!reply)
        return; // no portal: GTK's own settings stay
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply_variant(value);
    g_variant_unref(reply);
}

void on_bus(GObject*, GAsyncResult* result, gpointer)
{
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus)
        return;
    // Subscribing before reading means that a change made while the read is under way is still
    // noticed.
    g_dbus_connection_signal_subscribe(bus, portal_name, settings_interface, "SettingChanged", portal_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
    // A missing portal, a reply of another type or no answer within 2000 ms reaches on_read() as a
    // null reply.
    g_dbus_connection_call(bus, portal_name, portal_path, settings_interface, "Read",
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, on_read, nullptr);
    // The connection stays referenced for the subscription: the process keeps following.
}

}

void apply_color_scheme(unsigned value)
{
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return;
    // What GTK had before the portal spoke, for when the desktop goes back to no preference.
    static int original = -1;
    // Read only once, before the first write below; a later read would return the value set here.
    // If GTK started light, a sequence of 1 and then 0 gives dark and then light again.
    if (original < 0) {
        gboolean prefer_dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
        original = prefer_dark ? 1 : 0;
    }
    gboolean dark = value == 1 ? TRUE : value == 2 ? FALSE
                                                   : static_cast<gboolean>(original);
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void follow_system_theme()
{
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}
