/*
 * Keeps a log of calls on two levels, one in each window and one in the shell, and lets a test
 * script the answers. Window operations pass through a common step that logs the name and looks up
 * a scripted failure before state changes. The logs, the window map and the work queue are guarded
 * by a mutex per object, which is not recursive, so no method may call record while holding it.
 * Posted work runs without that lock and can therefore call back into the shell.
 */
#include "support/fake_shell.hpp"

#include <algorithm>

namespace kolvex::testing {

// The call is logged before the failure lookup, so an operation told to fail still shows up in
// calls().
Result<void, std::string> FakeWindow::record(std::string operation)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(operation);
    if (auto it = m_failures.find(operation); it != m_failures.end())
        return make_error(it->second);
    return {};
}

Result<void, std::string> FakeWindow::show()
{
    // TRY returns early on a scripted failure, so visible keeps its old value when show fails. The
    // three operations below follow the same order.
    TRY(record("show"));
    visible = true;
    return {};
}

Result<void, std::string> FakeWindow::hide()
{
    TRY(record("hide"));
    visible = false;
    return {};
}

Result<void, std::string> FakeWindow::minimize()
{
    TRY(record("minimize"));
    minimized = true;
    return {};
}

Result<void, std::string> FakeWindow::unminimize()
{
    TRY(record("unminimize"));
    minimized = false;
    return {};
}

Result<void, std::string> FakeWindow::center() { return record("center"); }
Result<void, std::string> FakeWindow::set_focus() { return record("set_focus"); }

Result<bool, std::string> FakeWindow::is_visible()
{
    // A scripted failure here is an error, distinct from the answer false for a hidden window.
    TRY(record("is_visible"));
    return visible.load();
}

std::optional<bool> FakeWindow::is_dark_theme()
{
    // Locks and logs by itself instead of through record, since an optional has no way to carry a
    // scripted failure; fail("is_dark_theme", ...) has no effect.
    std::lock_guard lock(m_mutex);
    m_calls.push_back("is_dark_theme");
    return dark;
}

// The interface returns nothing here, so a scripted failure is dropped on purpose and only the log
// entry remains.
void FakeWindow::force_repaint() { (void)record("force_repaint"); }

std::vector<std::string> FakeWindow::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeWindow::fail(std::string operation, std::string text)
{
    std::lock_guard lock(m_mutex);
    // Assignment replaces an earlier text for the same operation, so the last call to fail wins.
    m_failures[std::move(operation)] = std::move(text);
}

void FakeShell::record(std::string call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

void FakeShell::post_to_main(std::function<void()> work)
{
    // Inline work runs before post_to_main returns and with no lock held, so it may post again or
    // use the shell.
    if (m_mode == MainMode::Inline) {
        work();
        return;
    }
    std::lock_guard lock(m_mutex);
    m_main_queue.push_back(std::move(work));
}

// Runs items in posting order until the queue is empty, including those posted by the work itself:
// with two items queued, the first of which posts another, it returns 3.
std::size_t FakeShell::drain_main()
{
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            // The lock covers only taking the item out. Holding it during work() would deadlock as
            // soon as the work called the shell.
            std::lock_guard lock(m_mutex);
            if (m_main_queue.empty())
                return ran;
            work = std::move(m_main_queue.front());
            m_main_queue.pop_front();
        }
        work();
        ++ran;
    }
}

void FakeShell::rebuild_tray_menu() { record("rebuild_tray_menu"); }

void FakeShell::set_tray_visible(bool visible)
{
    tray_visible = visible;
    record(visible ? "set_tray_visible:true" : "set_tray_visible:false");
}

void FakeShell::show_tray_popover(std::optional<IconRect> icon)
{
    popover_visible = true;
    record(icon ? "show_tray_popover:icon" : "show_tray_popover");
}

void FakeShell::hide_tray_popover(PopoverHide why)
{
    popover_visible = false;
    record(why == PopoverHide::FocusLost ? "hide_tray_popover:focus-lost" : "hide_tray_popover");
}

void FakeShell::toggle_tray_popover(std::optional<IconRect>)
{
    popover_visible = !popover_visible.load();
    record("toggle_tray_popover");
}

WindowPort* FakeShell::window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    // The shell keeps ownership; an unknown label gives null.
    return it == m_windows.end() ? nullptr : it->second.get();
}

FakeWindow& FakeShell::add_window(std::string label)
{
    std::lock_guard lock(m_mutex);
    // A label added twice yields the same window with its log and failures intact. The window sits
    // behind a pointer, so the reference stays valid when more are added.
    auto& slot = m_windows[std::move(label)];
    if (!slot)
        slot = std::make_unique<FakeWindow>();
    return *slot;
}

Result<void, std::string> FakeShell::set_activation_policy(ActivationPolicy new_policy)
{
    // Recorded before locking, because record takes the same mutex.
    record(new_policy == ActivationPolicy::Regular ? "set_activation_policy:regular" : "set_activation_policy:accessory");
    std::lock_guard lock(m_mutex);
    policy = new_policy;
    return {};
}

Result<void, std::string> FakeShell::set_app_icon_png(std::span<std::uint8_t const> png)
{
    record("set_app_icon_png");
    std::lock_guard lock(m_mutex);
    app_icon.assign(png.begin(), png.end());
    return {};
}

Result<void, std::string> FakeShell::open_external(std::string_view url)
{
    // The attempt is logged with its address even when open_failure makes the call fail.
    record("open_external:" + std::string(url));
    std::lock_guard lock(m_mutex);
    if (open_failure)
        return make_error(*open_failure);
    return {};
}

std::optional<std::string> FakeShell::locale_identifier()
{
    std::lock_guard lock(m_mutex);
    return locale;
}

std::optional<std::string> FakeShell::country_code()
{
    std::lock_guard lock(m_mutex);
    return country;
}

void FakeShell::haptic(std::string_view pattern) { record("haptic:" + std::string(pattern)); }
void FakeShell::report_error(std::string_view message) { record("report_error:" + std::string(message)); }
void FakeShell::request_exit(int code) { record("request_exit:" + std::to_string(code)); }

std::vector<std::string> FakeShell::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::size_t FakeShell::count(std::string_view call) const
{
    std::lock_guard lock(m_mutex);
    // Compares whole entries, argument included: "haptic" does not count "haptic:tap".
    return static_cast<std::size_t>(std::count(m_calls.begin(), m_calls.end(), call));
}

} // namespace kolvex::testing
