// Window, icon, tray-title format, daily goal and popover commands.

#include "commands/window_commands.hpp"

#include "cache/settings.hpp"
#include "commands/command_table.hpp"
#include "commands/main_thread.hpp"
#include "common/embedded_file.hpp"
#include "state/events.hpp"

#include <charconv>
#include <limits>

namespace kolvex::commands {

// The ten icon images, compiled in from icons/*.png.
std::span<EmbeddedFile const> app_icon_files();

namespace {

inline constexpr std::string_view settings_window_label = "settings";
inline constexpr std::string_view default_palette = "kolvex";

// A closed store, a failed read and a key that was never written all give no value, so callers
// fall back to their defaults and cannot tell these cases apart.
std::optional<std::string> read_setting(AppContext& app, std::string_view key)
{
    if (!app.db)
        return std::nullopt;
    auto value = cache::get_setting(*app.db, key);
    if (value.is_error())
        return std::nullopt;
    return value.release_value();
}

// Settings these commands write are a convenience: one that cannot be written is skipped.
void write_setting(AppContext& app, std::string_view key, std::string_view value)
{
    if (app.db)
        (void)cache::set_setting(*app.db, key, value);
}

// Finds an image by exact name. An unknown name gives an empty span, not an error, so callers must
// ask for a name that exists; icon_bytes_for takes care of that.
std::span<std::uint8_t const> embedded_icon(std::string_view name)
{
    for (auto const& file : app_icon_files()) {
        if (file.name == name)
            return file.bytes;
    }
    return {};
}

void post_app_icon(AppContext& app, std::span<std::uint8_t const> png)
{
    auto& shell = app.shell;
    // The lambda copies the span, which is only a pointer and a length, and runs after this
    // function has returned. The bytes must therefore outlive the call: the compiled-in images do,
    // a local buffer would not.
    shell.post_to_main([&shell, png] { apply_app_icon(shell, png); });
}

// A recognised "icon_mode" decides alone, and "icon_dark" counts only when the mode is absent or
// unknown. With mode "light" and "icon_dark" at "1" the result is still light.
bool dark_from_settings(AppContext& app)
{
    auto mode = read_setting(app, "icon_mode");
    if (mode == "dark")
        return true;
    if (mode == "light")
        return false;
    if (mode == "system") {
        auto* main = app.shell.window(main_window_label);
        // No main window, or a theme that cannot be read, counts as light.
        return main && main->is_dark_theme().value_or(false);
    }
    return read_setting(app, "icon_dark") == "1";
}

// Window work of open_settings; the label exists in no window configuration of ours, so this
// answers at once today, but keeps the behaviour should such a window appear.
Result<void, std::string> show_settings_window(AppContext& app)
{
    auto* window = app.shell.window(settings_window_label);
    if (!window)
        return {};
    auto visible = window->is_visible();
    // A failed visibility query takes the same path as a hidden window, so the window is shown
    // rather than left alone.
    if (visible.has_value() && visible.value()) {
        (void)window->set_focus();
        return {};
    }
    (void)app.shell.set_activation_policy(ActivationPolicy::Regular);
    TRY(window->show());
    TRY(window->set_focus());
    return {};
}

// Turns the outcome of a routine without a value into a command reply: null on success, otherwise
// the error text.
CmdResult void_reply(Result<void, std::string> result)
{
    if (result.is_error())
        return make_error(result.release_error());
    return Json(nullptr);
}

// (The work is a named local and the awaited value a separate statement: GCC 12 mishandles
// temporaries inside a co_await expression.)
asio::awaitable<CmdResult> open_main_window_command(AppContext& app, Args args)
{
    auto view = args.opt<std::string>("view");
    if (view.is_error())
        co_return make_error(view.release_error());
    // The view is moved into the callable, so the text stays alive with the work until the main
    // thread has run it.
    auto work = [&app, view = view.release_value()] { return open_main_window(app, view); };
    auto result = co_await on_main_thread(app, std::move(work));
    co_return void_reply(std::move(result));
}

asio::awaitable<CmdResult> open_settings(AppContext& app, Args)
{
    auto work = [&app] { return show_settings_window(app); };
    auto result = co_await on_main_thread(app, std::move(work));
    co_return void_reply(std::move(result));
}

CmdResult minimize_main(AppContext& app, Args&)
{
    // Set before the window is asked to minimize, so code that reacts to the minimizing already
    // finds the flag. It is set even when there is no main window.
    app.was_minimized.store(true);
    if (auto* main = app.shell.window(main_window_label))
        (void)main->minimize();
    return Json(nullptr);
}

CmdResult set_app_icon(AppContext& app, Args& args)
{
    // All arguments are decoded before the first write, so a missing or malformed one leaves the
    // settings and the icon untouched.
    auto palette = TRY(args.req<std::string>("palette"));
    auto dark = TRY(args.req<bool>("dark"));
    auto mode = TRY(args.opt<std::string>("mode"));
    write_setting(app, "icon_palette", palette);
    write_setting(app, "icon_dark", dark ? "1" : "0");
    // Without a mode the stored one stays, and dark_from_settings will prefer it to "icon_dark" at
    // the next start-up.
    if (mode)
        write_setting(app, "icon_mode", *mode);
    // Built from the arguments and not from the stored settings, so the icon changes even when
    // nothing could be written.
    post_app_icon(app, icon_bytes_for(palette, dark));
    return Json(nullptr);
}

CmdResult set_widget_format(AppContext& app, Args& args)
{
    auto format = TRY(args.req<std::string>("format"));
    app.widget_format.set(widget_format_from_text(format));
    return Json(nullptr);
}

CmdResult get_daily_goal(AppContext& app, Args&)
{
    auto stored = read_setting(app, "daily-hours-goal");
    if (!stored)
        return Json(nullptr);
    // The stored text is checked again on reading: "15" is answered with null, just like a goal
    // that was never set.
    auto hours = parse_daily_goal(*stored);
    return hours ? Json(*hours) : Json(nullptr);
}

CmdResult set_daily_goal(AppContext& app, Args& args)
{
    auto hours = TRY(args.req<std::uint32_t>("hours"));
    if (hours < min_daily_goal_hours || hours > max_daily_goal_hours)
        return make_error(std::string(daily_goal_range_error));
    // Unlike the icon settings, a goal that cannot be stored is reported to the caller.
    if (!app.db)
        return make_error(std::string("the local store is not open"));
    auto stored = cache::set_setting(*app.db, "daily-hours-goal", std::to_string(hours));
    if (stored.is_error())
        return make_error(stored.error().text());
    // Sent only after the store took the value, so listeners never hear of a goal that was not
    // saved.
    app.events.emit(events::daily_goal_changed, Json(hours));
    return Json(nullptr);
}

CmdResult show_tray_popover(AppContext& app, Args&)
{
    app.shell.show_tray_popover();
    return Json(nullptr);
}

CmdResult hide_tray_popover(AppContext& app, Args&)
{
    app.shell.hide_tray_popover();
    return Json(nullptr);
}

CmdResult toggle_tray_popover(AppContext& app, Args&)
{
    app.shell.toggle_tray_popover();
    return Json(nullptr);
}

} // namespace

Result<void, std::string> open_main_window(AppContext& app, std::optional<std::string> const& view)
{
    if (auto* main = app.shell.window(main_window_label)) {
        (void)app.shell.set_activation_policy(ActivationPolicy::Regular);
        (void)main->unminimize();
        (void)main->center();
        TRY(main->show());
        TRY(main->set_focus());
        force_repaint(*main);
    }
    app.events.emit(events::main_window_navigate, view ? Json(*view) : Json(nullptr));
    return {};
}

void force_repaint(WindowPort& window) { window.force_repaint(); }

std::span<std::uint8_t const> icon_bytes_for(std::string_view palette, bool dark)
{
    static constexpr std::string_view palettes[] = { "vyn", "love", "czech", "kolvex", "halloween" };
    bool known = false;
    for (auto name : palettes)
        known = known || name == palette;
    // Without this test an unknown palette such as "red" would be looked up as "red-light" and
    // give an empty span instead of the default image.
    if (!known || (palette == "vyn" && !dark))
        return embedded_icon("default");
    // "love" with dark set becomes "love-dark". The temporary name is needed only during the
    // lookup; the returned span points at the embedded bytes.
    return embedded_icon(std::string(palette) + (dark ? "-dark" : "-light"));
}

void apply_app_icon(ShellPort& shell, std::span<std::uint8_t const> png)
{
    (void)shell.set_app_icon_png(png);
}

void restore_app_icon(AppContext& app)
{
    // An absent palette becomes "kolvex", while a stored but unknown one is passed on and ends as
    // the default image.
    auto palette = read_setting(app, "icon_palette").value_or(std::string(default_palette));
    post_app_icon(app, icon_bytes_for(palette, dark_from_settings(app)));
}

std::uint8_t widget_format_from_text(std::string_view format)
{
    if (format == "hh:mm")
        return 1;
    if (format == "hm_long")
        return 2;
    if (format == "h_long")
        return 3;
    return 0;
}

std::optional<std::uint32_t> parse_daily_goal(std::string_view text)
{
    // std::from_chars accepts no leading plus, so one is removed here. "+8" gives 8, but "++8"
    // still holds a plus and fails the digit test below.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint32_t hours = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hours);
    // Text made only of digits can still overflow: "4294967296" is one past the 32-bit maximum and
    // is refused here, before the range check.
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    if (hours < min_daily_goal_hours || hours > max_daily_goal_hours)
        return std::nullopt;
    return hours;
}

} // namespace kolvex::commands

// The task entries are coroutines that take Args by value, so the arguments survive suspension;
// the sync entries borrow them for one direct call. The handlers are local to this source file, so
// they have to be registered here.
KOLVEX_REGISTER_COMMANDS(window_commands, [](kolvex::commands::CommandTable& table) {
    using namespace kolvex::commands;
    table.add_task("open_main_window", open_main_window_command);
    table.add_task("open_settings", open_settings);
    table.add_sync("minimize_main", minimize_main);
    table.add_sync("set_app_icon", set_app_icon);
    table.add_sync("set_widget_format", set_widget_format);
    table.add_sync("get_daily_goal", get_daily_goal);
    table.add_sync("set_daily_goal", set_daily_goal);
    table.add_sync("show_tray_popover", show_tray_popover);
    table.add_sync("hide_tray_popover", hide_tray_popover);
    table.add_sync("toggle_tray_popover", toggle_tray_popover);
})
