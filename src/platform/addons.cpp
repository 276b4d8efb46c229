#include "platform/addons.hpp"

#include "addons/addon_host.hpp"
#include "platform/shell.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace kolvex::platform {

namespace {

using WindowCommand = Answer (*)(GtkWindow*, Json const& args);

Json size_of(GtkWindow* window, bool outer)
{
    int width = 0, height = 0;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (native && outer) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(native, &frame);
        width = frame.width;
        height = frame.height;
    } else {
        gtk_window_get_size(window, &width, &height);
    }
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return Json { { "width", width * scale }, { "height", height * scale } };
}

bool has_state(GtkWindow* window, GdkWindowState state)
{
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return native && (gdk_window_get_state(native) & state);
}

std::map<std::string, WindowCommand, std::less<>> const& window_commands()
{
    static std::map<std::string, WindowCommand, std::less<>> const commands = {
        { "minimize", [](GtkWindow* w, Json const&) -> Answer { gtk_window_iconify(w); return Json(); } },
        // Closing asks the window to close, which hides it: the windows live as long as the program.
        { "close", [](GtkWindow* w, Json const&) -> Answer { gtk_window_close(w); return Json(); } },
        { "toggle_maximize", [](GtkWindow* w, Json const&) -> Answer {
             if (gtk_window_is_maximized(w))
                 gtk_window_unmaximize(w);
             else
                 gtk_window_maximize(w);
             return Json();
         } },
        { "start_dragging", [](GtkWindow* w, Json const&) -> Answer {
             GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
             GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
             int x = 0, y = 0;
             gdk_device_get_position(pointer, nullptr, &x, &y);
             gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
             return Json();
         } },
        { "is_maximized", [](GtkWindow* w, Json const&) -> Answer { return Json(static_cast<bool>(gtk_window_is_maximized(w))); } },
        { "is_minimized", [](GtkWindow* w, Json const&) -> Answer { return Json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)); } },
        { "is_fullscreen", [](GtkWindow* w, Json const&) -> Answer { return Json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); } },
        { "is_focused", [](GtkWindow* w, Json const&) -> Answer { return Json(static_cast<bool>(gtk_window_is_active(w))); } },
        { "is_visible", [](GtkWindow* w, Json const&) -> Answer { return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))); } },
        { "is_decorated", [](GtkWindow* w, Json const&) -> Answer { return Json(static_cast<bool>(gtk_window_get_decorated(w))); } },
        { "is_resizable", [](GtkWindow* w, Json const&) -> Answer { return Json(static_cast<bool>(gtk_window_get_resizable(w))); } },
        { "is_maximizable", [](GtkWindow* w, Json const&) -> Answer { return Json(static_cast<bool>(gtk_window_get_resizable(w))); } },
        { "is_minimizable", [](GtkWindow*, Json const&) -> Answer { return Json(true); } },
        { "is_closable", [](GtkWindow*, Json const&) -> Answer { return Json(true); } },
        { "is_enabled", [](GtkWindow* w, Json const&) -> Answer { return Json(static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(w)))); } },
        { "is_always_on_top", [](GtkWindow* w, Json const&) -> Answer { return Json(has_state(w, GDK_WINDOW_STATE_ABOVE)); } },
        { "title", [](GtkWindow* w, Json const&) -> Answer {
             char const* title = gtk_window_get_title(w);
             return Json(title ? title : "");
         } },
        { "scale_factor", [](GtkWindow* w, Json const&) -> Answer { return Json(static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w)))); } },
        { "inner_size", [](GtkWindow* w, Json const&) -> Answer { return size_of(w, false); } },
        { "outer_size", [](GtkWindow* w, Json const&) -> Answer { return size_of(w, true); } },
        { "theme", [](GtkWindow* w, Json const&) -> Answer {
             gboolean prefer_dark = FALSE;
             gchar* theme = nullptr;
             g_object_get(gtk_widget_get_settings(GTK_WIDGET(w)), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &theme, nullptr);
             bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
             g_free(theme);
             return Json(dark ? "dark" : "light");
         } },
    };
    return commands;
}

// The menu button's rectangle a page passes to popup_app_menu, in CSS pixels of its view.
Result<GdkRectangle, std::string> anchor_of(Json const& args)
{
    GdkRectangle rect {};
    std::pair<char const*, int*> const fields[] = { { "x", &rect.x }, { "y", &rect.y }, { "width", &rect.width }, { "height", &rect.height } };
    for (auto const& [key, target] : fields) {
        auto found = args.is_object() ? args.find(key) : args.end();
        if (!args.is_object() || found == args.end() || !found->is_number() || !std::isfinite(found->get<double>())
            || std::abs(found->get<double>()) > 100000)
            return make_error("invalid args `" + std::string(key) + "` for command `popup_app_menu`: expected a number of pixels");
        *target = static_cast<int>(std::lround(found->get<double>()));
    }
    return rect;
}

// "plugin:<add-on>|<command>" split in two; none for any other name.
std::optional<std::pair<std::string_view, std::string_view>> addon_and_command(std::string_view name)
{
    if (!name.starts_with("plugin:"))
        return std::nullopt;
    name.remove_prefix(std::string_view("plugin:").size());
    auto bar = name.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    return std::pair { name.substr(0, bar), name.substr(bar + 1) };
}

}

AddonHandler builtin_addons(Shell& shell, AppIdentity identity, AddonHandler next)
{
    return [&shell, identity = std::move(identity), next = std::move(next)](Invocation call) {
        auto parts = addon_and_command(call.cmd);
        if (!parts)
            return false;
        auto [addon, command] = *parts;

        if (addon == "window" && command == "popup_app_menu") {
            auto anchor = anchor_of(call.args);
            if (anchor.is_error())
                call.responder.answer(make_error(anchor.error()));
            else if (!shell.popup_app_menu(call.window_label, anchor.value()))
                call.responder.answer(make_error("no application menu on the window " + call.window_label));
            else
                call.responder.answer(Json());
            return true;
        }
        if (addon == "window") {
            auto const& commands = window_commands();
            auto found = commands.find(command);
            if (found == commands.end())
                return next && next(std::move(call));
            GtkWindow* window = shell.window(call.window_label);
            if (!window) {
                call.responder.answer(make_error("window not found: " + call.window_label));
                return true;
            }
            call.responder.answer(found->second(window, call.args));
            return true;
        }
        if (addon == "app" && (command == "version" || command == "name" || command == "identifier")) {
            call.responder.answer(Json(command == "version" ? identity.version : command == "name" ? identity.name
                                                                                                   : identity.identifier));
            return true;
        }
        if (addon == "event" && command == "emit") {
            // One page tells the other (and itself) about a local change.
            auto event = call.args.is_object() ? call.args.find("event") : call.args.end();
            if (!call.args.is_object() || event == call.args.end() || !event->is_string() || event->get<std::string>().empty()) {
                call.responder.answer(make_error(std::string("invalid args `event` for command `emit`: expected an event name")));
                return true;
            }
            auto payload = call.args.find("payload");
            shell.emit(event->get<std::string>(), payload == call.args.end() ? Json() : *payload);
            call.responder.answer(Json());
            return true;
        }
        return next && next(std::move(call));
    };
}

AddonHandler program_addons(addons::AddonHost& host, AddonHandler next)
{
    return [&host, next = std::move(next)](Invocation call) {
        auto parts = addon_and_command(call.cmd);
        if (!parts)
            return next && next(std::move(call));
        auto [addon, command] = *parts;
        addons::ChannelOpener channel;
        if (call.channel)
            channel = [open = call.channel](std::uint64_t id) -> std::function<bool(Json const&)> { return open(id); };
        bool served = host.handle(
            addon, command, call.args,
            [responder = call.responder](addons::AddonAnswer answer) { responder.answer(to_wire_result(std::move(answer))); }, channel);
        return served || (next && next(std::move(call)));
    };
}

}
