/*
 * Registers a GtkApplication on the session bus and turns the outcome into a role, which decides
 * whether the other methods act. In a primary copy, the "activate" and "open" signals carry later
 * launches to the stored handlers. A secondary copy sends its request with forward(), and
 * release() turns a primary copy into a lone one.
 */
#include "platform/single_instance.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>

namespace kolvex::platform {

std::unique_ptr<SingleInstance> SingleInstance::claim(char const* id)
{
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    self->m_id = id;
    // The flag lets the application take part in g_application_open(), which forward() uses for
    // addresses. Both signals are connected before registration, so none can arrive unhandled by
    // these callbacks; they get the object's raw address, which stays the same when the returned
    // unique_ptr moves.
    self->m_app = gtk_application_new(id, G_APPLICATION_HANDLES_OPEN);
    // Every activation comes from another launch: this copy never activates itself.
    g_signal_connect(self->m_app, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
        auto* self = static_cast<SingleInstance*>(data);
        if (self->m_on_reopen)
            self->m_on_reopen();
    }),
        self.get());
    g_signal_connect(self->m_app, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer data) {
        auto* self = static_cast<SingleInstance*>(data);
        std::vector<std::string> uris;
        for (gint i = 0; i < count; ++i) {
            gchar* uri = g_file_get_uri(files[i]);
            uris.emplace_back(uri ? uri : "");
            g_free(uri);
        }
        // Without an on_open handler the launch still counts as a reopen, but its addresses are
        // dropped.
        if (self->m_on_open)
            self->m_on_open(std::move(uris));
        else if (self->m_on_reopen)
            self->m_on_reopen();
    }),
        self.get());

    // Without a session bus GLib registers the application anyway, as a lone copy with no bus
    // connection; a failed registration (the name cannot be had) leaves it alone as well.
    GError* error = nullptr;
    bool registered = g_application_register(G_APPLICATION(self->m_app), nullptr, &error);
    // Registering without a bus can succeed and set no error, so the connection is tested as well
    // and the reason falls back to a fixed text.
    if (!registered || !g_application_get_dbus_connection(G_APPLICATION(self->m_app))) {
        std::string why = error ? error->message : "no connection to the session bus";
        if (error)
            g_error_free(error);
        spdlog::warn("single instance: not registered on the session bus: {}", why);
        std::fprintf(stderr, "kolvex: no session bus (%s); running without the single-instance check\n", why.c_str());
        std::fflush(stderr);
        self->m_role = Role::Alone;
        return self;
    }
    // GLib can tell whether the application is remote only once it is registered.
    self->m_role = g_application_get_is_remote(G_APPLICATION(self->m_app)) ? Role::Secondary : Role::Primary;
    return self;
}

SingleInstance::~SingleInstance()
{
    if (m_app)
        g_object_unref(m_app);
}

void SingleInstance::release()
{
    if (m_role != Role::Primary)
        return;
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(m_app));
    if (!bus)
        return;
    GError* error = nullptr;
    // Blocks the caller until the bus answers, for at most 5000 ms.
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", m_id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (answer)
        g_variant_unref(answer);
    if (error) {
        spdlog::warn("single instance: the bus name was not released: {}", error->message);
        g_error_free(error);
    }
    // The role changes even after a failed call, so a second release() returns at once.
    m_role = Role::Alone;
}

bool SingleInstance::forward(std::vector<std::string> const& uris)
{
    if (m_role != Role::Secondary)
        return false;
    GApplication* app = G_APPLICATION(m_app);
    if (uris.empty()) {
        g_application_activate(app);
    } else {
        std::vector<GFile*> files;
        for (auto const& uri : uris)
            files.push_back(g_file_new_for_uri(uri.c_str()));
        g_application_open(app, files.data(), static_cast<gint>(files.size()), "");
        for (GFile* file : files)
            g_object_unref(file);
    }
    // The request is a message on the bus: make sure it left before this copy ends.
    GDBusConnection* bus = g_application_get_dbus_connection(app);
    // Blocks until the queued messages are written out, not until the running copy has acted on
    // them.
    return bus && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}
