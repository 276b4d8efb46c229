/*
 * Lets code on other threads drive GTK windows that must be touched on the main thread only.
 * Window operations go through on_main, which waits for an answer, while popover, taskbar and exit
 * work is handed over without waiting. Both kinds look up the Shell and the window by label when
 * the work runs, so no window pointer is kept between calls. The attach calls publish the Shell
 * pointer, and before that the lookups find nothing. The free functions at the end connect page
 * calls to the dispatcher and read the locale and country.
 */
#include "platform/desktop_port.hpp"

#include "state/events.hpp"
#include "telemetry/telemetry.hpp"
#include "tray/tray.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <langinfo.h>
#include <locale.h>

namespace kolvex::platform {

namespace {

// Runs `work` on the main thread and waits for its result; from the main thread it runs at once.
// A wait that the main thread does not answer within five seconds fails rather than hang a worker
// (the main thread may itself be waiting for the exit-time stop routine).
template<typename T>
Result<T, std::string> on_main(std::function<Result<T, std::string>()> work)
{
    // Queuing and then waiting here would block the very thread that has to run the work, so every
    // such call would end in the timeout.
    if (is_main_thread())
        return work();
    // The promise is shared because the queued lambda may run after this function has given up and
    // returned; set_value then still has a live object to write to.
    auto promise = std::make_shared<std::promise<Result<T, std::string>>>();
    auto future = promise->get_future();
    post_to_main([promise, work = std::move(work)] { promise->set_value(work()); });
    // Giving up does not take the work out of the queue. It may still run later with nobody
    // reading the result, so an error here does not prove that nothing happened, and whatever
    // `work` captures has to live until then.
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return make_error(std::string("the window did not answer in time"));
    return future.get();
}

}

void DesktopEvents::emit(std::string_view name, Json payload) noexcept
{
    // The function is noexcept, so an exception leaving it would end the program; a failed event
    // is logged and the caller carries on.
    try {
        if (Shell* shell = m_shell.load())
            shell->emit(std::string(name), std::move(payload));
    } catch (std::exception const& e) {
        spdlog::error("shell: event {} was lost: {}", name, e.what());
    }
}

// A handle that knows only a label, which is why it can exist before the real window does. The
// port owns it through m_windows, so the reference back to the port holds for the handle's whole
// life.
class DesktopShellPort::Window final : public WindowPort {
public:
    Window(DesktopShellPort& port, std::string label)
        : m_port(port)
        , m_label(std::move(label))
    {
    }

    Result<void, std::string> show() override
    {
        return with_window([](GtkWindow* window) {
            gtk_widget_show(GTK_WIDGET(window));
        });
    }
    Result<void, std::string> hide() override
    {
        return with_window([](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); });
    }
    Result<void, std::string> minimize() override
    {
        // Minimising is a request to the window manager: success means that it was sent, not that
        // the window is already down.
        return with_window([](GtkWindow* window) { gtk_window_iconify(window); });
    }
    Result<void, std::string> unminimize() override
    {
        return with_window([](GtkWindow* window) { gtk_window_deiconify(window); });
    }
    Result<void, std::string> center() override
    {
        return with_window([](GtkWindow* window) {
            // Centre on the work area of the monitor the window is on (the primary one before it
            // was ever shown).
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
            // This is null until the window is realised, and the monitor then comes from the
            // fallbacks below: the primary one, or the first in the list where no primary is set.
            GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
            GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
            if (!monitor)
                monitor = gdk_display_get_primary_monitor(display);
            if (!monitor)
                monitor = gdk_display_get_monitor(display, 0);
            // Without a monitor the window stays where it is and the caller still gets success.
            if (!monitor)
                return;
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            int width = 0, height = 0;
            gtk_window_get_size(window, &width, &height);
            // With a work area at (0, 30) of 1920x1050 and a window of 1200x800, the window goes
            // to x = 0 + 360 and y = 30 + 125 = 155. For a window larger than the area the offset
            // would be negative; max keeps it at the area's top left corner.
            gtk_window_move(window, area.x + std::max(0, (area.width - width) / 2), area.y + std::max(0, (area.height - height) / 2));
        });
    }
    Result<void, std::string> set_focus() override
    {
        return with_window([](GtkWindow* window) { gtk_window_present(window); });
    }
    Result<bool, std::string> is_visible() override
    {
        return on_main<bool>([this]() -> Result<bool, std::string> {
            GtkWindow* window = find();
            if (!window)
                return make_error(missing());
            // The flag follows show and hide only, so a minimised window still counts as visible.
            return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)));
        });
    }
    std::optional<bool> is_dark_theme() override
    {
        // A missing window and a main thread that does not answer both end as "unknown" (nullopt),
        // which callers must keep apart from "light".
        auto dark = on_main<bool>([this]() -> Result<bool, std::string> {
            GtkWindow* window = find();
            if (!window)
                return make_error(missing());
            GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
            gboolean prefer_dark = FALSE;
            gchar* theme = nullptr;
            // g_object_get hands out a copy of the theme name, which has to be freed here, after
            // the suffix test has read it.
            g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
            // "Adwaita-dark" counts as dark by its name alone; plain "Adwaita" does so only when
            // the prefer-dark setting is on.
            bool dark_name = theme && g_str_has_suffix(theme, "-dark");
            g_free(theme);
            return prefer_dark || dark_name;
        });
        if (dark.is_error())
            return std::nullopt;
        return dark.value();
    }
    void force_repaint() override
    {
        // Counted on the calling thread before the window is looked up, so the number tells how
        // many repaints were asked for, including those that found no window.
        ++m_repaints;
        (void)on_main<bool>([this]() -> Result<bool, std::string> {
            GtkWindow* window = find();
            if (!window)
                return make_error(missing());
            GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
            // A minimised window is brought back first; the state can be read only once the native
            // window exists.
            if (native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED))
                gtk_window_deiconify(window);
            Shell* shell = m_port.m_shell.load();
            if (WebKitWebView* view = shell ? shell->web_view(m_label) : nullptr) {
                // Both calls only mark the view, and GTK does the layout and drawing later in the
                // main loop. A missing view is skipped without an error.
                gtk_widget_queue_resize(GTK_WIDGET(view));
                gtk_widget_queue_draw(GTK_WIDGET(view));
            }
            return true;
        });
    }

private:
    // Called only from inside on_main work, so the pointer is fetched and used on the main thread
    // within one piece of work. Null before attach.
    GtkWindow* find() const
    {
        Shell* shell = m_port.m_shell.load();
        return shell ? shell->window(m_label) : nullptr;
    }
    std::string missing() const { return "window not found: " + m_label; }

    // The action is a plain function pointer, so only lambdas without captures fit. An action that
    // runs after the timeout therefore cannot refer to anything in the caller's finished frame.
    // The bool merely carries success through on_main and is dropped at the end.
    Result<void, std::string> with_window(void (*action)(GtkWindow*))
    {
        auto done = on_main<bool>([this, action]() -> Result<bool, std::string> {
            GtkWindow* window = find();
            if (!window)
                return make_error(missing());
            action(window);
            return true;
        });
        if (done.is_error())
            return make_error(done.error());
        return {};
    }

    DesktopShellPort& m_port;
    std::string m_label;

public:
    // Atomic because force_repaint raises it on whichever thread calls, while forced_repaints may
    // read it from another.
    std::atomic<int> m_repaints { 0 };
};

DesktopShellPort::DesktopShellPort()
{
    // The map is filled here and not changed afterwards, so window() and forced_repaints() can
    // search it from any thread without a lock, and the pointers handed out stay valid as long as
    // the port.
    for (auto label : { main_window_label, popover_window_label })
        m_windows.emplace(label, std::make_unique<Window>(*this, label));
}

// Defined here because the header only declares Window, and destroying the unique_ptr map needs
// the complete type.
DesktopShellPort::~DesktopShellPort() = default;

void DesktopShellPort::attach(Shell* shell, std::function<void(int)> on_exit)
{
    // The hook is in place before the shell pointer is published. It is a plain field without a
    // lock, which works because request_exit reads it only in work that runs on the main thread.
    m_on_exit = std::move(on_exit);
    m_shell.store(shell);
}

void DesktopShellPort::post_to_main(std::function<void()> work)
{
    // Always queued, never run inline: a caller on the main thread must not re-enter itself.
    auto* boxed = new std::function<void()>(std::move(work));
    // The C callback carries a single pointer, hence the boxed function; GLib calls the delete
    // function once the source is gone. G_PRIORITY_DEFAULT ranks the work with ordinary events,
    // where the usual idle priority would put it behind redraws.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Keeps the work to a single run; G_SOURCE_CONTINUE would repeat it on each pass of
            // the loop.
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void DesktopShellPort::rebuild_tray_menu() { tray::rebuild_icon_menu(); }

bool DesktopShellPort::tray_exists() { return tray::icon_exists(); }

void DesktopShellPort::set_tray_visible(bool visible)
{
    post_to_main([visible] { tray::set_icon_visible(visible); });
}

// Unlike on_main this neither waits nor brings a result back: a call from a worker returns before
// the work is done. Work run at once on the main thread can also overtake work that was posted
// earlier.
void DesktopShellPort::on_main_thread(std::function<void()> work)
{
    if (is_main_thread())
        work();
    else
        post_to_main(std::move(work));
}

void DesktopShellPort::show_tray_popover(std::optional<IconRect> icon)
{
    // The icon rectangle is captured by value because a posted lambda runs after the caller has
    // returned.
    on_main_thread([this, icon] { show_popover_now(icon); });
}

void DesktopShellPort::hide_tray_popover(PopoverHide why)
{
    on_main_thread([this, why] { hide_popover_now(why); });
}

void DesktopShellPort::toggle_tray_popover(std::optional<IconRect> icon)
{
    on_main_thread([this, icon] {
        Shell* shell = m_shell.load();
        GtkWindow* popover = shell ? shell->window(popover_window_label) : nullptr;
        if (!popover)
            return;
        // The click that took the focus from the popover (and so hid it) is this toggle.
        if (m_debounce.swallow_toggle(m_now()))
            return;
        if (gtk_widget_get_visible(GTK_WIDGET(popover)))
            hide_popover_now(PopoverHide::Requested);
        else
            show_popover_now(icon);
    });
}

namespace {

// A monitor's full bounds in physical pixels: GDK reports them in application pixels.
popover::Monitor physical(GdkMonitor* monitor)
{
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    return popover::Monitor { area.x * scale, area.y * scale, static_cast<std::uint32_t>(std::max(0, area.width) * scale),
        static_cast<std::uint32_t>(std::max(0, area.height) * scale), static_cast<double>(scale) };
}

}

// Main thread only. The order matters: realise the window, work out the place, move it, then show
// it, so that it does not first appear somewhere else.
void DesktopShellPort::show_popover_now(std::optional<IconRect> icon)
{
    Shell* shell = m_shell.load();
    GtkWindow* popover = shell ? shell->window(popover_window_label) : nullptr;
    if (!popover)
        return;
    GtkWidget* widget = GTK_WIDGET(popover);
    GdkDisplay* display = gtk_widget_get_display(widget);
    std::vector<popover::Monitor> monitors;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
            monitors.push_back(physical(monitor));
    }
    // The monitor the popover is on needs its native window; it exists once realised.
    gtk_widget_realize(widget);
    std::optional<popover::Monitor> on_monitor;
    if (GdkWindow* native = gtk_widget_get_window(widget)) {
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, native))
            on_monitor = physical(monitor);
    }
    // This and the popover's own monitor stay empty when GDK cannot name one; place() receives
    // them as optionals beside the full list.
    std::optional<popover::Monitor> primary;
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(display))
        primary = physical(monitor);
    // When place() gives no position the move is skipped, and the popover is shown wherever the
    // window manager puts it.
    if (auto at = popover::place(icon, monitors, on_monitor, primary)) {
        // GTK moves windows in application pixels: the physical position over the window's scale.
        int scale = std::max(1, gtk_widget_get_scale_factor(widget));
        // A physical x of 3000 at scale 2 is a move to 1500.
        gtk_window_move(popover, static_cast<int>(at->x / scale), static_cast<int>(at->y / scale));
    }
    gtk_window_set_keep_above(popover, TRUE);
    gtk_widget_show(widget);
    // Asks for the keyboard focus as well as raising the window; without the focus, a click
    // elsewhere could not cause the focus loss that hides the popover.
    gtk_window_present(popover);
    enforce_accessory_if_main_hidden();
    shell->emit(std::string(events::tray_popover_refresh), Json());
}

void DesktopShellPort::hide_popover_now(PopoverHide why)
{
    Shell* shell = m_shell.load();
    if (GtkWindow* popover = shell ? shell->window(popover_window_label) : nullptr) {
        // Only a focus loss that really hid the popover is remembered: hiding it on request also
        // takes its focus away, and that must not swallow the next click.
        if (why == PopoverHide::FocusLost && gtk_widget_get_visible(GTK_WIDGET(popover)))
            m_debounce.hidden_on_focus_loss(m_now());
        gtk_widget_hide(GTK_WIDGET(popover));
    }
    enforce_accessory_if_main_hidden();
}

// Moves in one direction only: with the main window hidden or absent the policy becomes Accessory,
// and with it visible the policy is left alone. Going back to Regular takes a separate call of
// set_activation_policy.
void DesktopShellPort::enforce_accessory_if_main_hidden()
{
    Shell* shell = m_shell.load();
    GtkWindow* main = shell ? shell->window(main_window_label) : nullptr;
    if (!main || !gtk_widget_get_visible(GTK_WIDGET(main)))
        (void)set_activation_policy(ActivationPolicy::Accessory);
}

int DesktopShellPort::forced_repaints(std::string_view label) const
{
    // The map's std::less<> compares a string_view with the keys directly, so no temporary string
    // is made.
    auto it = m_windows.find(label);
    return it == m_windows.end() ? 0 : it->second->m_repaints.load();
}

// Gives a handle for the two known labels even before attach, and null for any other label. The
// port keeps ownership.
WindowPort* DesktopShellPort::window(std::string_view label)
{
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

Result<void, std::string> DesktopShellPort::set_activation_policy(ActivationPolicy policy)
{
    // Linux has no application-wide Dock presence: the main window's taskbar entry stands for it.
    m_policy.store(policy);
    on_main_thread([this, policy] {
        Shell* shell = m_shell.load();
        if (GtkWindow* main = shell ? shell->window(main_window_label) : nullptr)
            gtk_window_set_skip_taskbar_hint(main, policy == ActivationPolicy::Accessory);
    });
    return {};
}

Result<void, std::string> DesktopShellPort::set_app_icon_png(std::span<std::uint8_t const> png)
{
    // The span belongs to the caller, and the work may run after the wait has timed out, so it
    // gets its own shared copy of the bytes. Callers see one fixed error text for every failure, a
    // timeout included.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(png.begin(), png.end());
    return on_main<bool>([this, bytes]() -> Result<bool, std::string> {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        GError* error = nullptr;
        // Closing is part of the decoding: a file that was cut short may be reported only there,
        // so both calls must succeed.
        bool loaded = gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), &error)
            && gdk_pixbuf_loader_close(loader, &error);
        if (!loaded) {
            std::string text = error ? error->message : "not a PNG image";
            if (error)
                g_error_free(error);
            g_object_unref(loader);
            return make_error("cannot read the icon: " + text);
        }
        // The image belongs to the loader. GTK takes its own references when the icon is set, so
        // the loader may be released only after that.
        GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
        // The default covers windows without an icon of their own, and the loop below replaces the
        // icon on those that already exist.
        gtk_window_set_default_icon(icon);
        if (Shell* shell = m_shell.load()) {
            for (auto const& label : shell->labels())
                gtk_window_set_icon(shell->window(label), icon);
        }
        g_object_unref(loader);
        return true;
    }).is_error()
        ? make_error(std::string("cannot set the application icon"))
        : Result<void, std::string> {};
}

Result<void, std::string> DesktopShellPort::open_external(std::string_view url)
{
    return open_in_browser(std::string(url));
}

std::optional<std::string> DesktopShellPort::locale_identifier()
{
    // getenv gives null for an unset variable, which the function skips like an empty one.
    return locale_from_environment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::optional<std::string> DesktopShellPort::country_code() { return address_country_code(); }

void DesktopShellPort::haptic(std::string_view)
{
    // No haptic feedback on the desktop.
}

void DesktopShellPort::report_error(std::string_view message)
{
    // Without a reporter the message is dropped.
    if (auto* reporter = telemetry::reporter())
        reporter->capture_error("kolvex", message);
}

void DesktopShellPort::request_exit(int code)
{
    // Always posted, so the exit hook runs after the current main-thread handler has returned. The
    // hook is looked up only then, and the request is dropped if none has been attached.
    post_to_main([this, code] {
        if (m_on_exit)
            m_on_exit(code);
    });
}

CommandHandler dispatch_command(host::Dispatcher& dispatcher)
{
    // The dispatcher is held by reference and must outlive the handler. The responder is copied
    // into the answer callback, which can therefore be called after this handler has returned.
    return [&dispatcher](Invocation call) {
        host::CallContext context;
        context.send_channel = [open = call.channel](std::uint64_t id, Json const& message) { return open(id)(message); };
        context.repeated_keys = std::move(call.repeated_in_args);
        return dispatcher.dispatch(call.cmd, std::move(call.args), std::move(context),
            [responder = call.responder](host::CmdAnswer result) { responder.answer(std::move(result)); });
    };
}

std::optional<std::string> locale_from_environment(char const* lc_all, char const* lc_messages, char const* lang)
{
    // The first variable that is set and not empty decides alone: LC_ALL=C with LANG=de_DE gives
    // none and does not fall through to German.
    for (char const* value : { lc_all, lc_messages, lang }) {
        if (!value || !*value)
            continue;
        std::string text = value;
        text = text.substr(0, text.find_first_of(".@"));
        // Tested after the cut, so "C.UTF-8" becomes "C" and gives none as well.
        if (text.empty() || text == "C" || text == "POSIX")
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

std::optional<std::string> address_country_code()
{
    // Builds a separate locale object with just the address category taken from the environment,
    // leaving the program's global locale as it is.
    locale_t locale = newlocale(LC_ADDRESS_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return std::nullopt;
    char const* country = nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, locale);
    std::optional<std::string> code;
    // The text belongs to the locale object, so it is copied before freelocale.
    if (country && *country)
        code = std::string(country);
    freelocale(locale);
    return code;
}

}
