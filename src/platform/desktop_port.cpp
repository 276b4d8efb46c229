#include "platform/desktop_port.hpp"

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
    if (is_main_thread())
        return work();
    auto promise = std::make_shared<std::promise<Result<T, std::string>>>();
    auto future = promise->get_future();
    post_to_main([promise, work = std::move(work)] { promise->set_value(work()); });
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return make_error(std::string("the window did not answer in time"));
    return future.get();
}

}

void DesktopEvents::emit(std::string_view name, Json payload) noexcept
{
    try {
        if (Shell* shell = m_shell.load())
            shell->emit(std::string(name), std::move(payload));
    } catch (std::exception const& e) {
        spdlog::error("shell: event {} was lost: {}", name, e.what());
    }
}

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
            GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
            GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
            if (!monitor)
                monitor = gdk_display_get_primary_monitor(display);
            if (!monitor)
                monitor = gdk_display_get_monitor(display, 0);
            if (!monitor)
                return;
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            int width = 0, height = 0;
            gtk_window_get_size(window, &width, &height);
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
            return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)));
        });
    }
    std::optional<bool> is_dark_theme() override
    {
        auto dark = on_main<bool>([this]() -> Result<bool, std::string> {
            GtkWindow* window = find();
            if (!window)
                return make_error(missing());
            GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
            gboolean prefer_dark = FALSE;
            gchar* theme = nullptr;
            g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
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
        (void)with_window([](GtkWindow* window) {
            GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
            if (native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED))
                gtk_window_deiconify(window);
            if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window))) {
                gtk_widget_queue_resize(child);
                gtk_widget_queue_draw(child);
            }
        });
    }

private:
    GtkWindow* find() const
    {
        Shell* shell = m_port.m_shell.load();
        return shell ? shell->window(m_label) : nullptr;
    }
    std::string missing() const { return "window not found: " + m_label; }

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
};

DesktopShellPort::DesktopShellPort()
{
    for (auto label : { main_window_label, popover_window_label })
        m_windows.emplace(label, std::make_unique<Window>(*this, label));
}

DesktopShellPort::~DesktopShellPort() = default;

void DesktopShellPort::attach(Shell* shell, std::function<void(int)> on_exit)
{
    m_on_exit = std::move(on_exit);
    m_shell.store(shell);
}

void DesktopShellPort::post_to_main(std::function<void()> work)
{
    // Always queued, never run inline: a caller on the main thread must not re-enter itself.
    auto* boxed = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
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

void DesktopShellPort::hide_tray_popover()
{
    post_to_main([this] {
        Shell* shell = m_shell.load();
        if (!shell)
            return;
        if (GtkWindow* popover = shell->window(popover_window_label))
            gtk_widget_hide(GTK_WIDGET(popover));
        GtkWindow* main = shell->window(main_window_label);
        if (!main || !gtk_widget_get_visible(GTK_WIDGET(main)))
            (void)set_activation_policy(ActivationPolicy::Accessory);
    });
}

// Placing the popover under the tray icon and refreshing its page come with the tray module; until
// then it shows where the window manager puts it.
void DesktopShellPort::show_tray_popover()
{
    post_to_main([this] {
        Shell* shell = m_shell.load();
        GtkWindow* popover = shell ? shell->window(popover_window_label) : nullptr;
        if (!popover)
            return;
        gtk_window_set_keep_above(popover, TRUE);
        gtk_widget_show(GTK_WIDGET(popover));
        gtk_window_present(popover);
        GtkWindow* main = shell->window(main_window_label);
        if (!main || !gtk_widget_get_visible(GTK_WIDGET(main)))
            (void)set_activation_policy(ActivationPolicy::Accessory);
    });
}

void DesktopShellPort::toggle_tray_popover()
{
    post_to_main([this] {
        Shell* shell = m_shell.load();
        GtkWindow* popover = shell ? shell->window(popover_window_label) : nullptr;
        if (!popover)
            return;
        if (gtk_widget_get_visible(GTK_WIDGET(popover)))
            hide_tray_popover();
        else
            show_tray_popover();
    });
}

WindowPort* DesktopShellPort::window(std::string_view label)
{
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

Result<void, std::string> DesktopShellPort::set_activation_policy(ActivationPolicy policy)
{
    // Linux has no application-wide Dock presence: the main window's taskbar entry stands for it.
    m_policy.store(policy);
    post_to_main([this, policy] {
        Shell* shell = m_shell.load();
        if (GtkWindow* main = shell ? shell->window(main_window_label) : nullptr)
            gtk_window_set_skip_taskbar_hint(main, policy == ActivationPolicy::Accessory);
    });
    return {};
}

Result<void, std::string> DesktopShellPort::set_app_icon_png(std::span<std::uint8_t const> png)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(png.begin(), png.end());
    return on_main<bool>([this, bytes]() -> Result<bool, std::string> {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        GError* error = nullptr;
        bool loaded = gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), &error)
            && gdk_pixbuf_loader_close(loader, &error);
        if (!loaded) {
            std::string text = error ? error->message : "not a PNG image";
            if (error)
                g_error_free(error);
            g_object_unref(loader);
            return make_error("cannot read the icon: " + text);
        }
        GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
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
    return locale_from_environment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::optional<std::string> DesktopShellPort::country_code() { return address_country_code(); }

void DesktopShellPort::haptic(std::string_view)
{
    // No haptic feedback on the desktop.
}

void DesktopShellPort::report_error(std::string_view message)
{
    if (auto* reporter = telemetry::reporter())
        reporter->capture_error("kolvex", message);
}

void DesktopShellPort::request_exit(int code)
{
    post_to_main([this, code] {
        if (m_on_exit)
            m_on_exit(code);
    });
}

std::optional<std::string> locale_from_environment(char const* lc_all, char const* lc_messages, char const* lang)
{
    for (char const* value : { lc_all, lc_messages, lang }) {
        if (!value || !*value)
            continue;
        std::string text = value;
        text = text.substr(0, text.find_first_of(".@"));
        if (text.empty() || text == "C" || text == "POSIX")
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

std::optional<std::string> address_country_code()
{
    locale_t locale = newlocale(LC_ADDRESS_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return std::nullopt;
    char const* country = nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, locale);
    std::optional<std::string> code;
    if (country && *country)
        code = std::string(country);
    freelocale(locale);
    return code;
}

}
