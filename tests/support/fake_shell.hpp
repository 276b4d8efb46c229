#pragma once
// A ShellPort that records what it was asked to do. Work posted to the main thread runs at once on
// the posting thread (Inline) or waits in a queue until the test drains it (Queued). Windows exist
// only when the test adds them; each can be told to fail its operations.

#include "state/shell_port.hpp"

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kolvex::testing {

class FakeWindow final : public WindowPort {
public:
    Result<void, std::string> show() override;
    Result<void, std::string> hide() override;
    Result<void, std::string> minimize() override;
    Result<void, std::string> unminimize() override;
    Result<void, std::string> center() override;
    Result<void, std::string> set_focus() override;
    Result<bool, std::string> is_visible() override;
    std::optional<bool> is_dark_theme() override;
    void force_repaint() override;

    std::vector<std::string> calls() const;
    // Makes every later operation named `operation` ("show", "set_focus", ...) fail with `text`.
    void fail(std::string operation, std::string text);

    std::atomic<bool> visible { false };
    std::atomic<bool> minimized { false };
    std::optional<bool> dark;

private:
    Result<void, std::string> record(std::string operation);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<std::string, std::string> m_failures;
};

class FakeShell final : public ShellPort {
public:
    enum class MainMode { Inline,
        Queued };
    explicit FakeShell(MainMode mode = MainMode::Inline)
        : m_mode(mode)
    {
    }

    void post_to_main(std::function<void()> work) override;
    void rebuild_tray_menu() override;
    bool tray_exists() override { return tray_present.load(); }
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

    // Runs the queued main-thread work (Queued mode); returns how many items ran.
    std::size_t drain_main();
    FakeWindow& add_window(std::string label);

    // Every call in order, as "what" or "what:argument".
    std::vector<std::string> calls() const;
    std::size_t count(std::string_view call) const;

    std::atomic<bool> tray_present { true };
    std::atomic<bool> tray_visible { false };
    std::optional<std::string> locale;
    std::optional<std::string> country;
    // open_external fails with this text when set.
    std::optional<std::string> open_failure;
    std::atomic<bool> popover_visible { false };
    std::optional<ActivationPolicy> policy;
    std::vector<std::uint8_t> app_icon;

private:
    void record(std::string call);

    MainMode m_mode;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::deque<std::function<void()>> m_main_queue;
    std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> m_windows;
};

} // namespace kolvex::testing
