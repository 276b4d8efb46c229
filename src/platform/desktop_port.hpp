#pragma once
// The shell as the layers below it see it: the GTK implementations of ShellPort (windows by label,
// the taskbar presence, the application icon, the browser, locale, exit) and of EventSink (events
// to both windows' pages).
//
// Both exist before the windows do (start-up builds the shared state first) and are attached to
// the Shell once it has been made; until then events are dropped (no page exists to hear them)
// and window operations fail with the window error text.

#include "host/dispatcher.hpp"
#include "platform/shell.hpp"
#include "popover/placement.hpp"
#include "state/event_sink.hpp"
#include "state/shell_port.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace kolvex::platform {

class DesktopEvents final : public EventSink {
public:
    void attach(Shell* shell) { m_shell.store(shell); }
    void emit(std::string_view name, Json payload) noexcept override;

private:
    std::atomic<Shell*> m_shell { nullptr };
};

class DesktopShellPort final : public ShellPort {
public:
    DesktopShellPort();
    ~DesktopShellPort() override;

    // Main thread only; call once the shell exists. The exit hook runs on the main thread when
    // request_exit is called (the program ends its event loop there).
    void attach(Shell* shell, std::function<void(int)> on_exit);

    void post_to_main(std::function<void()> work) override;
    void rebuild_tray_menu() override;
    bool tray_exists() override;
    void set_tray_visible(bool visible) override;
    void show_tray_popover(std::optional<IconRect> icon = std::nullopt) override;
    void hide_tray_popover(PopoverHide why = PopoverHide::Requested) override;
    void toggle_tray_popover(std::optional<IconRect> icon = std::nullopt) override;
    WindowPort* window(std::string_view label) override;
    Result<void, std::string> set_activation_policy(ActivationPolicy policy) override;
    Result<void, std::string> set_app_icon_png(std::span<std::uint8_t const> png) override;
    Result<void, std::string> open_external(std::string_view url) override;
    std::optional<std::string> locale_identifier() override;
    std::optional<std::string> country_code() override;
    void haptic(std::string_view pattern) override;
    void report_error(std::string_view message) override;
    void request_exit(int code) override;

    ActivationPolicy activation_policy() const { return m_policy.load(); }
    // The clock the popover's click debounce reads (tests set one of their own). Main thread only.
    void set_debounce_clock(std::function<popover::ToggleDebounce::Clock::time_point()> now) { m_now = std::move(now); }
    // How often the window with this label was made to repaint itself (for tests).
    int forced_repaints(std::string_view label) const;

private:
    class Window;
    // Main thread: runs at once there; from elsewhere it is posted.
    void on_main_thread(std::function<void()> work);
    void show_popover_now(std::optional<IconRect> icon);
    void hide_popover_now(PopoverHide why);
    void enforce_accessory_if_main_hidden();

    std::atomic<Shell*> m_shell { nullptr };
    popover::ToggleDebounce m_debounce;
    std::function<popover::ToggleDebounce::Clock::time_point()> m_now = [] { return popover::ToggleDebounce::Clock::now(); };
    std::function<void(int)> m_on_exit;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
    std::atomic<ActivationPolicy> m_policy { ActivationPolicy::Regular };
};

// The pages' calls of the program's own commands, handed to the dispatcher; a progress channel
// the page passed as an argument sends back to that page only.
CommandHandler dispatch_command(host::Dispatcher& dispatcher);

// The locale identifier from the environment as the C library reads it: LC_ALL, then
// LC_MESSAGES, then LANG; "de_CH.UTF-8@euro" gives "de_CH"; unset, "C" and "POSIX" give none.
std::optional<std::string> locale_from_environment(char const* lc_all, char const* lc_messages, char const* lang);

// The two-letter country of the address settings (LC_ALL, LC_ADDRESS, LANG) as the C library's
// locale data records it; none when that locale is not installed or names no country.
std::optional<std::string> address_country_code();

}
