// The window and run events over a recording shell: close requests hide, the taskbar presence
// follows the main window, a page minimise costs one repaint, and the exit request stops the
// running timer before the exit goes on, never waiting for ever.

#include "host/window_events.hpp"

#include "cache/active_timer.hpp"
#include "cache/queue.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace kolvex::host {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;
using testing::FakeWindow;
using testing::TestApp;

struct Windows {
    FakeWindow& main;
    FakeWindow& popover;
};

Windows add_windows(TestApp& t)
{
    return { t.shell.add_window(std::string(main_window_label)), t.shell.add_window(std::string(popover_window_label)) };
}

TEST(WindowEvents, CloseRequestsHideAndThePresenceFollowsTheMainWindow)
{
    struct Case {
        char const* label;
        WindowEvent event;
        bool main_visible;
        bool prevented;
        std::vector<std::string> shell_calls;
        std::vector<std::string> main_calls;
        std::vector<std::string> popover_calls;
    };
    std::vector<Case> const cases = {
        { "main", WindowEvent::CloseRequested, true, true, { "set_activation_policy:accessory" }, { "hide" }, {} },
        { "tray-popover", WindowEvent::CloseRequested, true, true, {}, {}, { "hide" } },
        { "main", WindowEvent::FocusGained, true, false, { "set_activation_policy:regular" }, { "is_visible" }, {} },
        { "main", WindowEvent::FocusGained, false, false, { "set_activation_policy:accessory" }, { "is_visible" }, {} },
        { "tray-popover", WindowEvent::FocusLost, true, false, { "hide_tray_popover:focus-lost" }, {}, {} },
        // Nothing for the other combinations, nor for a window that is not ours.
        { "main", WindowEvent::FocusLost, true, false, {}, {}, {} },
        { "tray-popover", WindowEvent::FocusGained, true, false, {}, {}, {} },
        { "settings", WindowEvent::CloseRequested, true, false, {}, {}, {} },
        { "settings", WindowEvent::FocusLost, true, false, {}, {}, {} },
    };
    for (auto const& c : cases) {
        TestApp t;
        auto w = add_windows(t);
        w.main.visible = c.main_visible;
        EXPECT_EQ(handle_window_event(t.app, c.label, c.event), c.prevented) << c.label;
        EXPECT_EQ(t.shell.calls(), c.shell_calls) << c.label;
        EXPECT_EQ(w.main.calls(), c.main_calls) << c.label;
        EXPECT_EQ(w.popover.calls(), c.popover_calls) << c.label;
    }
}

TEST(WindowEvents, APageMinimiseCostsExactlyOneRepaintAtTheNextFocus)
{
    TestApp t;
    auto w = add_windows(t);
    w.main.visible = true;
    auto repaints = [&] {
        auto calls = w.main.calls();
        return std::count(calls.begin(), calls.end(), "force_repaint");
    };
    handle_window_event(t.app, main_window_label, WindowEvent::FocusGained);
    EXPECT_EQ(repaints(), 0);
    t.app.was_minimized = true;
    handle_window_event(t.app, main_window_label, WindowEvent::FocusGained);
    handle_window_event(t.app, main_window_label, WindowEvent::FocusGained);
    EXPECT_EQ(repaints(), 1);
    EXPECT_FALSE(t.app.was_minimized.load());

    // Without a main window the flag is still used up, and nothing is repainted.
    TestApp bare;
    bare.app.was_minimized = true;
    handle_window_event(bare.app, main_window_label, WindowEvent::FocusGained);
    EXPECT_FALSE(bare.app.was_minimized.load());
    EXPECT_EQ(bare.shell.calls(), (std::vector<std::string> { "set_activation_policy:accessory" }));
}

TEST(WindowEvents, ReopenBringsTheMainWindowForwardWhateverItsState)
{
    for (bool visible : { false, true }) {
        TestApp t;
        auto w = add_windows(t);
        w.main.visible = visible;
        w.main.minimized = true;
        EXPECT_TRUE(handle_run_event(t.app, RunEvent::Reopen));
        EXPECT_EQ(t.shell.calls(), (std::vector<std::string> { "set_activation_policy:regular" }));
        EXPECT_EQ(w.main.calls(), (std::vector<std::string> { "unminimize", "show", "set_focus", "force_repaint" }));
        EXPECT_TRUE(w.main.visible);
        EXPECT_FALSE(w.main.minimized);
    }
    // Failures are ignored: each step still runs.
    TestApp failing;
    auto w = add_windows(failing);
    w.main.fail("show", "cannot show");
    w.main.fail("unminimize", "cannot unminimize");
    bring_main_forward(failing.shell);
    EXPECT_EQ(w.main.calls(), (std::vector<std::string> { "unminimize", "show", "set_focus", "force_repaint" }));
    // No main window: nothing at all, not even the presence.
    TestApp bare;
    bring_main_forward(bare.shell);
    EXPECT_TRUE(bare.shell.calls().empty());
}

// The exit request with a running timer that ran for `ran`; what it queued.
struct ExitCase {
    char const* name;
    std::optional<std::chrono::seconds> ran; // none: no timer
    std::optional<std::string> issue_id;
    std::size_t queued;
};

TEST(ExitRequest, StopsTheRunningTimerBeforeTheExitGoesOn)
{
    for (auto const& c : std::initializer_list<ExitCase> {
             { "2 minutes on an issue", 120s, "10001", 1 },
             { "2 minutes 59.9 s", std::chrono::seconds(179), "10001", 1 },
             { "30 seconds", 30s, "10001", 0 },
             { "2 minutes without an issue (a draft for the page, nothing queued)", 120s, std::nullopt, 0 },
             { "no timer", std::nullopt, std::nullopt, 0 },
         }) {
        TestApp t;
        t.open_store();
        std::int64_t started = t.clock.now();
        if (c.ran) {
            timer::ActiveTimer running { c.issue_id ? std::optional<std::string>("ABC-1") : std::nullopt, c.issue_id, started, "notes" };
            t.app.timer.set(running);
            ASSERT_TRUE(cache::save_active_timer(*t.app.db, running).has_value());
            t.clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(*c.ran).count() + 900);
        }
        auto begun = std::chrono::steady_clock::now();
        EXPECT_TRUE(handle_run_event(t.app, RunEvent::ExitRequested)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s) << c.name;
        ASSERT_TRUE(t.wait_idle()) << c.name;

        // Whatever the run became, it is no longer running nor stored.
        EXPECT_FALSE(t.app.timer.get().has_value()) << c.name;
        EXPECT_FALSE(cache::load_active_timer(*t.app.db).value().has_value()) << c.name;
        auto queued = cache::list_queued_ops(*t.app.db).value();
        ASSERT_EQ(queued.size(), c.queued) << c.name;
        if (c.queued) {
            EXPECT_EQ(queued[0].op, cache::OpKind::Create);
            EXPECT_EQ(queued[0].issue_id, c.issue_id);
            EXPECT_EQ(queued[0].started_at_ms, started);
            // The whole seconds: the extra 0.9 s are cut off.
            EXPECT_EQ(queued[0].duration_sec, c.ran->count()) << c.name;
        }
    }
}

TEST(ExitRequest, AStuckStopRoutineDoesNotHoldTheExitForEver)
{
    TestApp t;
    t.open_store();
    timer::ActiveTimer running { "ABC-1", "10001", t.clock.now(), std::nullopt };
    t.app.timer.set(running);
    t.clock.advance(120'000);
    // Another timer change that never ends holds the routine's lock.
    std::unique_lock stuck(t.app.timer_ops);
    auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(exit_time_stop(t.app, 300ms));
    auto waited = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 10s);
    // Once the lock is free the routine still finishes its work.
    stuck.unlock();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(cache::list_queued_ops(*t.app.db).value().size(), 1u);
}

TEST(ExitRequest, WhatTheStopRoutineReachesOnlyPostsToTheMainThread)
{
    // The main thread is blocked in the exit-time wait: work posted to it waits in the queue and
    // the routine still ends (a routine that waited for the main thread would hit the guard).
    TestApp t(TestApp::Options { .main_mode = FakeShell::MainMode::Queued });
    t.open_store();
    t.app.timer.set(timer::ActiveTimer { "ABC-1", "10001", t.clock.now(), std::nullopt });
    t.clock.advance(61'000);
    EXPECT_TRUE(exit_time_stop(t.app, 20s));
    EXPECT_GE(t.shell.drain_main(), 1u); // the tray menu rebuild, run once the wait is over
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(cache::list_queued_ops(*t.app.db).value().size(), 1u);
}

}
}
