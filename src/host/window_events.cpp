#include "host/window_events.hpp"

#include "commands/timer_commands.hpp"
#include "commands/window_commands.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <future>
#include <memory>

namespace kolvex::host {

namespace {

// The task the exit request waits for. Its parameters are copies: the frame owns them.
asio::awaitable<void> stop_for_exit(AppContext& app, std::shared_ptr<std::promise<void>> done)
{
    try {
        (void)commands::stop_timer_inner(app);
    } catch (std::exception const& e) {
        spdlog::error("exit: the stop routine failed: {}", e.what());
    } catch (...) {
        spdlog::error("exit: the stop routine failed");
    }
    done->set_value();
    co_return;
}

bool main_is_visible(ShellPort& shell)
{
    auto* main = shell.window(main_window_label);
    if (!main)
        return false;
    auto visible = main->is_visible();
    return visible.has_value() && visible.value();
}

}

bool handle_window_event(AppContext& app, std::string_view label, WindowEvent event)
{
    ShellPort& shell = app.shell;
    if (label == main_window_label) {
        switch (event) {
        case WindowEvent::CloseRequested:
            if (auto* main = shell.window(main_window_label))
                (void)main->hide();
            (void)shell.set_activation_policy(ActivationPolicy::Accessory);
            return true;
        case WindowEvent::FocusGained:
            update_activation_policy(shell);
            if (app.was_minimized.exchange(false)) {
                if (auto* main = shell.window(main_window_label))
                    commands::force_repaint(*main);
            }
            return false;
        case WindowEvent::FocusLost:
            return false;
        }
    }
    if (label == popover_window_label) {
        switch (event) {
        case WindowEvent::CloseRequested:
            if (auto* popover = shell.window(popover_window_label))
                (void)popover->hide();
            return true;
        case WindowEvent::FocusLost:
            shell.hide_tray_popover(PopoverHide::FocusLost);
            return false;
        case WindowEvent::FocusGained:
            return false;
        }
    }
    return false;
}

bool handle_run_event(AppContext& app, RunEvent event)
{
    switch (event) {
    case RunEvent::ExitRequested:
        return exit_time_stop(app);
    case RunEvent::Reopen:
        bring_main_forward(app.shell);
        return true;
    }
    return true;
}

bool exit_time_stop(AppContext& app, std::chrono::milliseconds guard)
{
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if (!app.runtime.spawn(stop_for_exit(app, done))) {
        spdlog::warn("exit: the runtime is shutting down; the running timer stays stored");
        return true;
    }
    // A task the runtime drops unstarted breaks the promise, which also ends the wait.
    if (finished.wait_for(guard) != std::future_status::ready) {
        spdlog::error("exit: the stop routine did not finish within {} ms; exiting without it", guard.count());
        std::fprintf(stderr, "kolvex: the exit-time stop did not finish within %lld ms; exiting anyway\n",
            static_cast<long long>(guard.count()));
        std::fflush(stderr);
        return false;
    }
    return true;
}

void update_activation_policy(ShellPort& shell)
{
    (void)shell.set_activation_policy(main_is_visible(shell) ? ActivationPolicy::Regular : ActivationPolicy::Accessory);
}

void bring_main_forward(ShellPort& shell)
{
    auto* main = shell.window(main_window_label);
    if (!main)
        return;
    (void)shell.set_activation_policy(ActivationPolicy::Regular);
    (void)main->unminimize();
    (void)main->show();
    (void)main->set_focus();
    commands::force_repaint(*main);
}

}
