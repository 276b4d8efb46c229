// Window, icon, tray-title format, daily goal and popover commands through the dispatcher, with
// the recording shell standing in for the desktop.

#include "host/dispatcher.hpp"
#include "cache/settings.hpp"
#include "commands/window_commands.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using kolvex::Json;
using kolvex::host::Dispatcher;
namespace cache = kolvex::cache;
namespace commands = kolvex::commands;
using kolvex::testing::FakeShell;
using kolvex::testing::TestApp;

namespace {

// Sends window, icon, format, goal and popover commands through the dispatcher and reads the
// effect from three places: the calls the fake shell and its windows recorded, the events in the
// sink, and the stored settings. Tests that need an untouched recording or posted work held back
// build their own TestApp with a Dispatcher of its own. Recorded calls add up during a test, so
// later expectations contain the earlier calls too.
class WindowCommandsTest : public ::testing::Test {
protected:
    // The icon and goal commands keep their values in the store, so it must be open before they
    // are called.
    void SetUp() override { t.open_store(); }

    kolvex::commands::CmdResult call(std::string_view name, Json args = Json::object())
    {
        return dispatcher.call(name, args);
    }

    std::optional<std::string> setting(std::string_view key)
    {
        auto value = cache::get_setting(*t.app.db, key);
        EXPECT_TRUE(value.has_value());
        return value.has_value() ? value.value() : std::nullopt;
    }

    void set_setting(std::string_view key, std::string_view value)
    {
        ASSERT_TRUE(cache::set_setting(*t.app.db, key, value).has_value());
    }

    // Copies the bytes into a vector so that they can be compared directly with the image the fake
    // shell received.
    std::vector<std::uint8_t> icon(std::string_view palette, bool dark)
    {
        auto bytes = commands::icon_bytes_for(palette, dark);
        return { bytes.begin(), bytes.end() };
    }

    TestApp t;
    // Must stay below t: members are built in the order of declaration, and this one is built from
    // t.app.
    Dispatcher dispatcher { t.app };
};

TEST_F(WindowCommandsTest, OpenMainWindowBringsItForwardThenNavigates)
{
    auto& main = t.shell.add_window("main");
    main.minimized = true;
    auto result = call("open_main_window", { { "view", "settings" } });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result.value(), Json(nullptr));
    // The list is compared as a whole, so the order counts too: the window is restored and centred
    // before it is shown, and gets the focus only once it is visible.
    EXPECT_EQ(main.calls(), (std::vector<std::string> { "unminimize", "center", "show", "set_focus", "force_repaint" }));
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.minimized);
    EXPECT_EQ(t.shell.policy, kolvex::ActivationPolicy::Regular);
    auto navigate = t.sink.named("main-window:navigate");
    ASSERT_EQ(navigate.size(), 1u);
    EXPECT_EQ(navigate[0].payload, Json("settings"));
}

TEST_F(WindowCommandsTest, OpenMainWindowWithoutViewOrWindowStillNavigatesWithNull)
{
    // No window was added, so the window steps fall away, but the event is still sent. Leaving the
    // view out and passing null give the same null payload.
    ASSERT_TRUE(call("open_main_window").has_value());
    ASSERT_TRUE(call("open_main_window", { { "view", nullptr } }).has_value());
    auto navigate = t.sink.named("main-window:navigate");
    ASSERT_EQ(navigate.size(), 2u);
    EXPECT_EQ(navigate[0].payload, Json(nullptr));
    EXPECT_EQ(navigate[1].payload, Json(nullptr));
    EXPECT_EQ(t.shell.count("set_activation_policy:regular"), 0u);
}

TEST_F(WindowCommandsTest, OpenMainWindowReportsShowAndFocusFailuresWithoutEvent)
{
    auto& main = t.shell.add_window("main");
    // Failures of unminimize and center are passed over. The failing show ends the command, its
    // text becomes the error, and no event is sent.
    main.fail("unminimize", "ignored");
    main.fail("center", "ignored too");
    main.fail("show", "window is gone");
    auto result = call("open_main_window", { { "view", "log" } });
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error(), "window is gone");
    EXPECT_EQ(t.sink.count("main-window:navigate"), 0u);

    // A second application gives a window with no failures set and no earlier calls. The
    // dispatcher is bound to its application, so a new one is needed too.
    TestApp fresh;
    auto& window = fresh.shell.add_window("main");
    window.fail("set_focus", "cannot focus");
    Dispatcher d { fresh.app };
    auto focus = d.call("open_main_window", Json::object());
    ASSERT_TRUE(focus.is_error());
    EXPECT_EQ(focus.error(), "cannot focus");
    // The list ends with set_focus: once that has failed, force_repaint is no longer reached.
    EXPECT_EQ(window.calls(), (std::vector<std::string> { "unminimize", "center", "show", "set_focus" }));
    EXPECT_EQ(fresh.sink.count("main-window:navigate"), 0u);
}

TEST_F(WindowCommandsTest, OpenMainWindowRunsItsWindowWorkOnTheMainThread)
{
    // In this mode posted work waits until drain_main is called, so the test thread plays the part
    // of the main thread.
    TestApp queued({ .main_mode = FakeShell::MainMode::Queued });
    auto& main = queued.shell.add_window("main");
    Dispatcher d { queued.app };
    std::promise<kolvex::commands::CmdResult> answer;
    // A blocking call would wait for work that only this thread can run, so the command is
    // dispatched and its answer collected through the promise.
    d.dispatch("open_main_window", Json::object(), {}, [&](kolvex::commands::CmdAnswer r) { answer.set_value(kolvex::to_json_result(std::move(r))); });
    auto future = answer.get_future();
    // Nothing happens to the window until the main thread runs the posted work.
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_TRUE(main.calls().empty());
    // The command may post its work later than a first drain, so draining is repeated until the
    // answer is there.
    while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        queued.shell.drain_main();
    EXPECT_TRUE(future.get().has_value());
    EXPECT_TRUE(main.visible);
}

TEST_F(WindowCommandsTest, OpenSettingsWithoutASettingsWindowDoesNothing)
{
    // Another window exists, but it is neither shown nor focused in place of the missing one.
    t.shell.add_window("main");
    auto result = call("open_settings");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value(), Json(nullptr));
    EXPECT_TRUE(t.shell.calls().empty());
    EXPECT_TRUE(t.sink.events().empty());
}

TEST_F(WindowCommandsTest, OpenSettingsFocusesAVisibleWindowAndShowsAHiddenOne)
{
    auto& settings = t.shell.add_window("settings");
    settings.visible = true;
    ASSERT_TRUE(call("open_settings").has_value());
    // A window that is already visible only gets the focus; it is not shown again, and the
    // activation policy stays as it is.
    EXPECT_EQ(settings.calls(), (std::vector<std::string> { "is_visible", "set_focus" }));
    EXPECT_EQ(t.shell.count("set_activation_policy:regular"), 0u);

    settings.visible = false;
    ASSERT_TRUE(call("open_settings").has_value());
    // The first two entries come from the call above. The hidden window adds is_visible, show and
    // set_focus, and this time the policy changes to regular.
    EXPECT_EQ(settings.calls(), (std::vector<std::string> { "is_visible", "set_focus", "is_visible", "show", "set_focus" }));
    EXPECT_EQ(t.shell.count("set_activation_policy:regular"), 1u);

    settings.visible = false;
    settings.fail("show", "cannot show");
    auto failed = call("open_settings");
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error(), "cannot show");
}

TEST_F(WindowCommandsTest, MinimizeMainSetsTheFlagWithOrWithoutAWindow)
{
    ASSERT_TRUE(call("minimize_main").has_value());
    EXPECT_TRUE(t.app.was_minimized.load());

    // Reset so that the second call has to set the flag itself. It does so even though minimizing
    // the window fails.
    t.app.was_minimized = false;
    auto& main = t.shell.add_window("main");
    main.fail("minimize", "ignored");
    ASSERT_TRUE(call("minimize_main").has_value());
    EXPECT_TRUE(t.app.was_minimized.load());
    EXPECT_EQ(main.calls(), std::vector<std::string> { "minimize" });
}

TEST_F(WindowCommandsTest, IconTableMapsPalettesAndFallsBackToTheDefaultImage)
{
    // The name is not a known palette, so this is the default image that the comparisons below
    // refer to.
    auto fallback = icon("any", false);
    ASSERT_GT(fallback.size(), 8u);
    // Every image is a PNG.
    EXPECT_EQ(std::vector<std::uint8_t>(fallback.begin(), fallback.begin() + 8),
        (std::vector<std::uint8_t> { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' }));
    EXPECT_EQ(icon("vyn", false), fallback);
    // The dark flag has no effect on an unknown palette: it gets the same default image as in
    // light mode.
    EXPECT_EQ(icon("unknown", true), fallback);
    EXPECT_EQ(icon("Kolvex", false), fallback); // names are exact
    EXPECT_EQ(icon("", false), fallback);
    std::vector<std::vector<std::uint8_t>> distinct { fallback };
    for (auto palette : { "vyn", "love", "czech", "kolvex", "halloween" }) {
        for (bool dark : { false, true }) {
            // The light image of this palette is the default one, which the list already holds, so
            // comparing it would fail.
            if (std::string_view(palette) == "vyn" && !dark)
                continue;
            auto image = icon(palette, dark);
            EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 4), (std::vector<std::uint8_t> { 0x89, 'P', 'N', 'G' }));
            // Each new image is compared with all earlier ones, so in the end every pair is known
            // to differ.
            for (auto const& seen : distinct)
                EXPECT_NE(image, seen) << palette << (dark ? " dark" : " light");
            distinct.push_back(image);
        }
    }
    // Five palettes in two shades make 10: the default image put in at the start and the 9 added
    // by the loop.
    EXPECT_EQ(distinct.size(), 10u);
}

TEST_F(WindowCommandsTest, SetAppIconStoresTheChoiceAndAppliesTheImage)
{
    ASSERT_TRUE(call("set_app_icon", { { "palette", "love" }, { "dark", true }, { "mode", "system" } }).has_value());
    EXPECT_EQ(setting("icon_palette"), "love");
    EXPECT_EQ(setting("icon_dark"), "1");
    EXPECT_EQ(setting("icon_mode"), "system");
    EXPECT_EQ(t.shell.app_icon, icon("love", true));

    // Without a mode the stored mode stays; an unknown palette is stored and shows the default.
    ASSERT_TRUE(call("set_app_icon", { { "palette", "sakura" }, { "dark", false } }).has_value());
    EXPECT_EQ(setting("icon_palette"), "sakura");
    EXPECT_EQ(setting("icon_dark"), "0");
    EXPECT_EQ(setting("icon_mode"), "system");
    // The palette name is stored as given although no image belongs to it; only the picture falls
    // back to the default.
    EXPECT_EQ(t.shell.app_icon, icon("none", false));

    // A null mode acts like a missing one and leaves the stored "system" in place.
    ASSERT_TRUE(call("set_app_icon", { { "palette", "vyn" }, { "dark", false }, { "mode", nullptr } }).has_value());
    EXPECT_EQ(t.shell.app_icon, icon("none", false));
    EXPECT_EQ(setting("icon_mode"), "system");

    auto missing = call("set_app_icon", { { "palette", "love" } });
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error(), "invalid args `dark` for command `set_app_icon`: command set_app_icon missing required key dark");
}

TEST_F(WindowCommandsTest, SetAppIconPostsTheImageToTheMainThread)
{
    TestApp queued({ .main_mode = FakeShell::MainMode::Queued });
    queued.open_store();
    Dispatcher d { queued.app };
    // The call returns although nobody has run the main thread's work yet, so the command does not
    // wait for the image to be applied. The image is still empty until the single posted job is
    // drained.
    ASSERT_TRUE(d.call("set_app_icon", { { "palette", "czech" }, { "dark", false } }).has_value());
    EXPECT_TRUE(queued.shell.app_icon.empty());
    EXPECT_EQ(queued.shell.drain_main(), 1u);
    EXPECT_EQ(queued.shell.app_icon, icon("czech", false));
}

TEST_F(WindowCommandsTest, RestoreAppIconTable)
{
    // An empty optional means that the setting is not written at all, which is different from
    // storing an empty text.
    struct Case {
        std::optional<std::string> palette;
        std::optional<std::string> mode;
        std::optional<std::string> dark;
        std::optional<bool> window_dark; // none: no main window
        std::string expected_palette;
        bool expected_dark;
    };
    // The mode decides before the stored flag does: "dark" with flag "0" gives a dark icon,
    // "light" with "1" a light one, and "system" follows the window. Without a mode the flag
    // decides, and only "1" counts as dark, so "true" gives light. With no palette stored,
    // "kolvex" is used.
    Case const cases[] = {
        { std::nullopt, std::nullopt, std::nullopt, std::nullopt, "kolvex", false },
        { "love", std::nullopt, "1", std::nullopt, "love", true },
        { "love", std::nullopt, "true", std::nullopt, "love", false },
        { "czech", "dark", "0", std::nullopt, "czech", true },
        { "czech", "light", "1", std::nullopt, "czech", false },
        { "halloween", "system", "0", true, "halloween", true },
        { "halloween", "system", "1", false, "halloween", false },
        { "halloween", "system", "1", std::nullopt, "halloween", false }, // no window: light
        { "kolvex", "auto", "1", true, "kolvex", true }, // other modes: the flag
        { "vyn", "light", "1", std::nullopt, "vyn", false },
    };
    for (auto const& c : cases) {
        // Each case gets a new application, since a setting left over from the case before would
        // stand in for one that should be missing.
        TestApp app;
        app.open_store();
        // ASSERT leaves only this lambda when it fails, not the test; the failure is still
        // recorded.
        auto put = [&](char const* key, std::optional<std::string> const& value) {
            if (value) {
                ASSERT_TRUE(cache::set_setting(*app.app.db, key, *value).has_value());
            }
        };
        put("icon_palette", c.palette);
        put("icon_mode", c.mode);
        put("icon_dark", c.dark);
        if (c.window_dark)
            app.shell.add_window("main").dark = *c.window_dark;
        commands::restore_app_icon(app.app);
        auto bytes = commands::icon_bytes_for(c.expected_palette, c.expected_dark);
        EXPECT_EQ(app.shell.app_icon, std::vector<std::uint8_t>(bytes.begin(), bytes.end()))
            << c.palette.value_or("-") << " " << c.mode.value_or("-") << " " << c.dark.value_or("-");
    }
}

TEST_F(WindowCommandsTest, WidgetFormatTable)
{
    struct Case {
        char const* format;
        std::uint8_t value;
    };
    // Formats are matched exactly, including case and trailing spaces; whatever does not match
    // gives 0.
    Case const cases[] = {
        { "hh:mm", 1 },
        { "hm_long", 2 },
        { "h_long", 3 },
        { "HH:MM", 0 },
        { "", 0 },
        { "hh:mm:ss", 0 },
        { "h_long ", 0 },
    };
    for (auto const& c : cases) {
        // Neither the default nor a known format gives 99, so an expected 0 proves that the
        // command wrote the value.
        t.app.widget_format.set(99);
        ASSERT_TRUE(call("set_widget_format", { { "format", c.format } }).has_value());
        EXPECT_EQ(t.app.widget_format.get(), c.value) << c.format;
    }
    auto wrong = call("set_widget_format", { { "format", 1 } });
    ASSERT_TRUE(wrong.is_error());
    EXPECT_EQ(wrong.error(), "invalid args `format` for command `set_widget_format`: invalid type: integer, expected a string");
}

TEST_F(WindowCommandsTest, DailyGoalBounds)
{
    // 0 and 15 lie just outside the allowed range of 1 to 14, so they test both edges.
    for (int refused : { 0, 15, 1000 }) {
        auto result = call("set_daily_goal", { { "hours", refused } });
        ASSERT_TRUE(result.is_error()) << refused;
        EXPECT_EQ(result.error(), "daily goal must be between 1 and 14 hours");
    }
    // A refused goal leaves no trace: nothing is stored, no event is sent, and reading the goal
    // gives null.
    EXPECT_EQ(setting("daily-hours-goal"), std::nullopt);
    EXPECT_EQ(t.sink.count("daily-goal-changed"), 0u);
    EXPECT_EQ(call("get_daily_goal").value(), Json(nullptr));

    // Both ends of the range are allowed. The goal is stored as decimal text but read back as a
    // number.
    for (int accepted : { 1, 14 }) {
        ASSERT_TRUE(call("set_daily_goal", { { "hours", accepted } }).has_value());
        EXPECT_EQ(setting("daily-hours-goal"), std::to_string(accepted));
        EXPECT_EQ(call("get_daily_goal").value(), Json(accepted));
    }
    auto changed = t.sink.named("daily-goal-changed");
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].payload, Json(1));
    EXPECT_EQ(changed[1].payload, Json(14));

    // Not an unsigned 32-bit number: refused by the decoder before the range check.
    auto negative = call("set_daily_goal", { { "hours", -1 } });
    ASSERT_TRUE(negative.is_error());
    EXPECT_EQ(negative.error(), "invalid args `hours` for command `set_daily_goal`: invalid value: negative integer, expected u32");
    // A number written with a fraction is refused even when its value is whole, so the goal
    // remains 14.
    auto fraction = call("set_daily_goal", { { "hours", 8.0 } });
    ASSERT_TRUE(fraction.is_error());
    EXPECT_EQ(setting("daily-hours-goal"), "14");
}

TEST_F(WindowCommandsTest, StoredDailyGoalParsing)
{
    struct Case {
        char const* stored;
        Json goal;
    };
    // A stored text counts only if all of it is a number from 1 to 14. One plus sign and leading
    // zeros are accepted, so "0014" gives 14, but spaces and units are not. 4294967295 still fits
    // into 32 bits and fails on the range, while 4294967296 is one too large for the type itself.
    Case const cases[] = {
        { "8", 8 },
        { "+8", 8 },
        { "08", 8 },
        { "1", 1 },
        { "14", 14 },
        { "0014", 14 },
        { " 8", nullptr },
        { "8 ", nullptr },
        { "8.0", nullptr },
        { "0", nullptr },
        { "15", nullptr },
        { "-8", nullptr },
        { "+", nullptr },
        { "", nullptr },
        { "++8", nullptr },
        { "4294967296", nullptr },
        { "4294967295", nullptr },
        { "8h", nullptr },
    };
    for (auto const& c : cases) {
        set_setting("daily-hours-goal", c.stored);
        // An unusable stored text is answered with null and not with an error, the same as when no
        // goal is stored.
        EXPECT_EQ(call("get_daily_goal").value(), c.goal) << "stored: \"" << c.stored << "\"";
    }
}

TEST_F(WindowCommandsTest, PopoverCommandsGoThroughTheShell)
{
    ASSERT_TRUE(call("show_tray_popover").has_value());
    EXPECT_TRUE(t.shell.popover_visible);
    ASSERT_TRUE(call("toggle_tray_popover").has_value());
    EXPECT_FALSE(t.shell.popover_visible);
    ASSERT_TRUE(call("toggle_tray_popover").has_value());
    EXPECT_TRUE(t.shell.popover_visible);
    ASSERT_TRUE(call("hide_tray_popover").has_value());
    EXPECT_FALSE(t.shell.popover_visible);
    // A toggle reaches the shell as a toggle; the command does not turn it into show or hide, so
    // the shell decides by its own state.
    EXPECT_EQ(t.shell.calls(),
        (std::vector<std::string> { "show_tray_popover", "toggle_tray_popover", "toggle_tray_popover", "hide_tray_popover" }));
}

} // namespace
