// The menu-bar icon, the setup hook and the application menu in-process, on a private Xvfb
// display and session bus, read over D-Bus through a fake StatusNotifierWatcher as a tray host
// would read them.

#include "desktop_session.hpp"
#include "fake_sni_watcher.hpp"
#include "main_loop.hpp"
#include "page_calls.hpp"
#include "x11_probe.hpp"

#include "app/desktop/setup.hpp"
#include "host/dispatcher.hpp"
#include "host/startup.hpp"
#include "host/window_events.hpp"
#include "cache/active_timer.hpp"
#include "cache/issues.hpp"
#include "cache/queue.hpp"
#include "commands/timer_commands.hpp"
#include "commands/window_commands.hpp"
#include "jira/config.hpp"
#include "jira/secret_store.hpp"
#include "platform/addons.hpp"
#include "platform/desktop_port.hpp"
#include "platform/shell.hpp"
#include "state/events.hpp"
#include "support/recording_sink.hpp"
#include "support/patience.hpp"
#include "support/temp_env.hpp"
#include "tray/tray.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>

namespace kolvex::test {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = kolvex::testing::step_patience;

class TrayDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(DesktopSession::get(), nullptr);
        m_watcher = FakeSniWatcher::get();
        ASSERT_NE(m_watcher, nullptr) << "could not own the StatusNotifierWatcher name";
        // No Jira connection unless a test stores one.
        std::filesystem::remove_all(std::filesystem::path(std::getenv("HOME")) / ".config" / "velmora");

        auto db = host::open_store(m_store_dir.path() / "kolvex.db");
        ASSERT_TRUE(db.has_value()) << db.error();
        m_app.db = db.release_value();
        m_app.secrets = m_secrets;

        platform::ShellOptions options;
        options.assets = platform::fixture_assets();
        options.on_command = [](platform::Invocation) { return false; };
        options.on_window_event = [this](std::string_view label, host::WindowEvent event) {
            return host::handle_window_event(m_app, label, event);
        };
        auto shell = platform::Shell::create(std::move(options));
        ASSERT_TRUE(shell.has_value()) << shell.error();
        m_shell = std::move(shell.value());
        m_port.attach(m_shell.get(), [this](int code) { m_exit_code = code; });

        // The test display has no window manager: when a window hides, X gives the keyboard to
        // whatever is under the pointer. Keep the pointer off our windows, in the bottom-right
        // corner, so that focus moves only where the program sends it.
        GdkDisplay* display = gdk_display_get_default();
        if (GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display)))
            gdk_device_warp(pointer, gdk_display_get_default_screen(display), 1279, 799);
    }

    void TearDown() override
    {
        tray::shutdown_tray();
        m_runtime.shutdown();
        m_port.attach(nullptr, {});
        m_shell.reset();
        pump_for(50ms);
    }

    // The setup hook as the program runs it, then the icon as the tray host sees it.
    FakeSniWatcher::Item start()
    {
        // The loopback server on any free port: tests never take the product's.
        auto done = app::setup_app(m_app, app::DesktopHooks { m_shell.get(), [this] { ++m_terminations; }, 0 });
        EXPECT_TRUE(done.has_value()) << (done.is_error() ? done.error() : "");
        auto item = off_main([&] { return m_watcher->wait_for_item(getpid(), patience); });
        EXPECT_TRUE(item.has_value()) << "the icon never registered with the watcher";
        return item.value_or(FakeSniWatcher::Item {});
    }

    std::string property(FakeSniWatcher::Item const& item, char const* name)
    {
        return off_main([&] { return m_watcher->property(item, name); }).value_or("<none>");
    }

    bool wait_property(FakeSniWatcher::Item const& item, char const* name, std::function<bool(std::string const&)> accept,
        std::string* last)
    {
        return off_main([&] { return m_watcher->wait_for_property(item, name, accept, patience, last); });
    }

    std::optional<MenuLayout> wait_menu(FakeSniWatcher::Item const& item, std::function<bool(MenuLayout const&)> accept)
    {
        return off_main([&] { return m_watcher->wait_for_menu(item, accept, patience); });
    }

    void store_issue(std::string key, std::string id, std::string summary)
    {
        cache::IssueUpsert issue;
        issue.issue_key = std::move(key);
        issue.issue_id = std::move(id);
        issue.summary = std::move(summary);
        ASSERT_TRUE(cache::upsert_issue(*m_app.db, issue).has_value());
    }

    // Worklog writes waiting to go to Jira, or being sent.
    std::int64_t queued_writes()
    {
        auto pending = cache::pending_summary(*m_app.db);
        EXPECT_TRUE(pending.has_value());
        return pending.has_value() ? pending.value().pending : -1;
    }

    bool window_visible(std::string_view label) { return gtk_widget_get_visible(GTK_WIDGET(m_shell->window(label))); }

    FakeSniWatcher* m_watcher = nullptr;
    testing::TempDir m_store_dir;
    Runtime m_runtime { Runtime::Options { 2, 4 } };
    testing::RecordingSink m_sink;
    platform::DesktopShellPort m_port;
    std::shared_ptr<jira::MemorySecretStore> m_secrets = std::make_shared<jira::MemorySecretStore>();
    AppContext m_app { m_runtime, m_sink, m_port };
    std::unique_ptr<platform::Shell> m_shell;
    std::optional<int> m_exit_code;
    std::atomic<int> m_terminations { 0 };
};

bool is_idle_menu(MenuLayout const& layout)
{
    auto const* stop = layout.find("Stop timer");
    return layout.find("No timer running") && stop && !stop->enabled;
}

TEST_F(TrayDesktopTest, TheIconIsHiddenWithoutAConnectionAndShownOnceOneIsSaved)
{
    auto item = start();
    std::string status;
    EXPECT_TRUE(wait_property(
        item, "Status", [](auto const& v) { return v == "Passive"; }, &status))
        << status;
    EXPECT_EQ(property(item, "Title"), "Kolvex");
    EXPECT_EQ(property(item, "Id"), "main-tray");

    host::Dispatcher dispatcher(m_app);
    auto saved = dispatcher.call("save_config",
        Json { { "baseUrl", "http://127.0.0.1:9" }, { "email", "me@example.com" }, { "apiToken", "token" } });
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(wait_property(
        item, "Status", [](auto const& v) { return v == "Active"; }, &status))
        << status;

    // Forgetting the connection hides it again.
    auto forgot = off_main([&] { return dispatcher.call("forget_config"); });
    ASSERT_TRUE(forgot.has_value()) << forgot.error();
    EXPECT_TRUE(wait_property(
        item, "Status", [](auto const& v) { return v == "Passive"; }, &status))
        << status;
}

TEST_F(TrayDesktopTest, TheImageFolderIsOnTheIconSearchPathOnceBeforeTheIconLooksForIt)
{
    // Where no tray host takes the icon, the indicator shows it itself and looks for its folder on
    // the icon theme's search path with a loop that reads past the end of the list when the folder
    // is missing: the folder must be there already, once.
    auto folder = (std::filesystem::path(g_get_user_runtime_dir()) / "com.kolvex.app" / "tray").native();
    auto occurrences = [&] {
        gchar** paths = nullptr;
        gint count = 0;
        gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &paths, &count);
        int found = 0;
        for (gint i = 0; i < count; ++i)
            found += folder == paths[i] ? 1 : 0;
        g_strfreev(paths);
        return found;
    };
    // A tray host takes the icon here, so the indicator itself never adds the folder.
    start();
    EXPECT_EQ(occurrences(), 1);
}

TEST_F(TrayDesktopTest, TheLabelIconAndMenuFollowTheTimer)
{
    ASSERT_TRUE(jira::JiraConfig::save(*m_secrets, "http://127.0.0.1:9", "me@example.com", "token", std::nullopt, std::nullopt)
                    .has_value());
    store_issue("KV-7", "10007", "Rename snake_case fields");
    auto item = start();
    std::string last;

    // Idle: placeholder title, the colour mark, "Stop timer" greyed out.
    EXPECT_TRUE(wait_property(
        item, "Status", [](auto const& v) { return v == "Active"; }, &last))
        << last;
    EXPECT_TRUE(wait_property(
        item, "XAyatanaLabel", [](auto const& v) { return v == "  --:--"; }, &last))
        << last;
    EXPECT_EQ(property(item, "IconName"), tray::idle_icon_name);
    auto idle = wait_menu(item, is_idle_menu);
    ASSERT_TRUE(idle.has_value());
    ASSERT_TRUE(is_idle_menu(*idle));
    std::vector<std::string> labels;
    for (auto const& child : idle->root.children)
        labels.push_back(child.type == "separator" ? "-" : child.label);
    EXPECT_EQ(labels, (std::vector<std::string> { "No timer running", "Show Popover", "Stop timer", "-", "Open app", "Settings...", "-", "Quit" }));
    EXPECT_FALSE(idle->find("No timer running")->enabled);

    // A start shows on the next tick: the key and the running time beside the red dot.
    ASSERT_TRUE(commands::start_timer(m_app, "KV-7", "10007", m_app.clock.now_ms() - 120'000, std::nullopt).has_value());
    std::regex running_title("  KV-7 \u00B7 00:02:0[0-9]");
    EXPECT_TRUE(wait_property(
        item, "XAyatanaLabel", [&](auto const& v) { return std::regex_match(v, running_title); }, &last))
        << last;
    EXPECT_EQ(property(item, "IconName"), tray::running_icon_name);

    // The rebuilt menu: the summary shown literally (its "_" doubled for the menu protocol), Stop
    // enabled.
    auto running = wait_menu(item, [](MenuLayout const& layout) { return layout.find("KV-7 \u00B7 Rename snake__case fields"); });
    ASSERT_TRUE(running.has_value());
    auto const* status_line = running->find("KV-7 \u00B7 Rename snake__case fields");
    ASSERT_NE(status_line, nullptr);
    EXPECT_FALSE(status_line->enabled);
    auto const* stop = running->find("Stop timer");
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->enabled);

    // Another format shows within a second, and leaves the menu alone.
    host::Dispatcher dispatcher(m_app);
    ASSERT_TRUE(dispatcher.call("set_widget_format", Json { { "format", "hm_long" } }).has_value());
    std::regex long_title("  KV-7 \u00B7 0h 02m [0-9][0-9]s");
    EXPECT_TRUE(wait_property(
        item, "XAyatanaLabel", [&](auto const& v) { return std::regex_match(v, long_title); }, &last))
        << last;
    auto after_format = off_main([&] { return m_watcher->menu(item); });
    ASSERT_TRUE(after_format.has_value());
    EXPECT_EQ(after_format->revision, running->revision);

    // Stop in the menu books the two minutes as one queued worklog; the icon goes idle.
    ASSERT_TRUE(off_main([&] { return m_watcher->click(item, stop->id); }));
    EXPECT_TRUE(pump_until([&] { return queued_writes() == 1 && !m_app.timer.get(); }, patience));
    EXPECT_TRUE(wait_property(
        item, "XAyatanaLabel", [](auto const& v) { return v == "  --:--"; }, &last))
        << last;
    EXPECT_EQ(property(item, "IconName"), tray::idle_icon_name);
    EXPECT_TRUE(wait_menu(item, is_idle_menu).has_value());
    pump_for(200ms);
    EXPECT_EQ(queued_writes(), 1);
}

TEST_F(TrayDesktopTest, ThePopoverItemAndTheMiddleClickTogglePopover)
{
    auto item = start();
    auto layout = wait_menu(item, [](MenuLayout const& layout) { return layout.find("Show Popover"); });
    ASSERT_TRUE(layout.has_value());
    int popover_item = layout->find("Show Popover")->id;
    ASSERT_FALSE(window_visible(popover_window_label));

    GtkWindow* main = m_shell->window(main_window_label);
    // The user works in the main window, then goes to the tray. (Without a window manager on the
    // test display, nothing else hands the focus back to the main window after the popover hid.)
    auto work_in_main = [&] {
        host::bring_main_forward(m_port);
        return pump_until([&] { return gtk_window_is_active(main); }, patience);
    };
    struct Step {
        char const* what;
        std::function<bool()> act;
        bool shown;
    };
    Step const steps[] = {
        { "menu item on a hidden popover", [&] { return m_watcher->click(item, popover_item); }, true },
        { "middle click on a shown popover", [&] { return m_watcher->secondary_activate(item); }, false },
        { "middle click on a hidden popover", [&] { return m_watcher->secondary_activate(item); }, true },
        { "menu item on a shown popover", [&] { return m_watcher->click(item, popover_item); }, false },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.shown) {
            ASSERT_TRUE(work_in_main());
        }
        ASSERT_TRUE(off_main(step.act));
        EXPECT_TRUE(pump_until([&] { return window_visible(popover_window_label) == step.shown; }, patience));
    }
}

TEST_F(TrayDesktopTest, OpenAndSettingsInTheTrayMenuBringTheMainWindowForward)
{
    auto item = start();
    auto layout = wait_menu(item, [](MenuLayout const& layout) { return layout.find("Settings..."); });
    ASSERT_TRUE(layout.has_value());
    (void)m_app.shell.window(main_window_label)->hide();
    (void)m_app.shell.set_activation_policy(ActivationPolicy::Accessory);
    pump_until([&] { return !window_visible(main_window_label); }, patience);

    ASSERT_TRUE(off_main([&] { return m_watcher->click(item, layout->find("Open app")->id); }));
    EXPECT_TRUE(pump_until([&] { return window_visible(main_window_label); }, patience));
    EXPECT_EQ(m_port.activation_policy(), ActivationPolicy::Regular);
    EXPECT_EQ(m_sink.count(events::main_window_navigate), 0u);

    (void)m_app.shell.window(main_window_label)->hide();
    pump_until([&] { return !window_visible(main_window_label); }, patience);
    ASSERT_TRUE(off_main([&] { return m_watcher->click(item, layout->find("Settings...")->id); }));
    EXPECT_TRUE(pump_until([&] { return window_visible(main_window_label) && m_sink.count(events::main_window_navigate) == 1; }, patience));
    auto navigate = m_sink.named(events::main_window_navigate);
    ASSERT_EQ(navigate.size(), 1u);
    EXPECT_EQ(navigate[0].payload, Json("settings"));
}

// The application menu's actions, as the desktop's menu or a shortcut runs them.
TEST_F(TrayDesktopTest, ApplicationMenuActions)
{
    start();
    GtkWindow* main = m_shell->window(main_window_label);
    GtkWindow* popover = m_shell->window(popover_window_label);
    GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(main), "app");
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(gtk_widget_get_action_group(GTK_WIDGET(popover), "app"), actions);

    auto focus = [&](GtkWindow* window) {
        gtk_widget_show(GTK_WIDGET(window));
        gtk_window_present(window);
        return pump_until([&] { return gtk_window_is_active(window); }, patience);
    };
    auto hide_all = [&] {
        gtk_widget_hide(GTK_WIDGET(main));
        gtk_widget_hide(GTK_WIDGET(popover));
        return pump_until([&] { return !gtk_window_is_active(main) && !gtk_window_is_active(popover); }, patience);
    };
    struct Row {
        char const* action;
        std::function<bool()> before;
        bool main_visible;
        bool popover_visible;
        // The presence afterwards; none where the window's own close handling decides it.
        std::optional<ActivationPolicy> policy;
        char const* event; // the event sent, or null for none
        Json payload;
    };
    Row const rows[] = {
        { "window-minimize", [&] { return hide_all() && focus(main); }, false, false, ActivationPolicy::Accessory, nullptr, {} },
        { "window-minimize", [&] { return focus(main) && focus(popover); }, true, false, ActivationPolicy::Regular, nullptr, {} },
        { "window-close", [&] { return hide_all() && focus(main); }, false, false, ActivationPolicy::Accessory, nullptr, {} },
        { "window-close", [&] { return focus(main) && focus(popover); }, true, false, ActivationPolicy::Regular, nullptr, {} },
        // No focused window: nothing happens.
        { "window-minimize", [&] { return hide_all(); }, false, false, ActivationPolicy::Regular, nullptr, {} },
        { "window-close", [&] { return hide_all(); }, false, false, ActivationPolicy::Regular, nullptr, {} },
        { "settings-menu", [&] { return hide_all(); }, true, false, ActivationPolicy::Regular, "main-window:navigate", Json("settings") },
        { "about-menu", [&] { return hide_all(); }, true, false, ActivationPolicy::Regular, "show-about", Json(nullptr) },
        { "check-for-updates", [&] { return hide_all(); }, true, false, ActivationPolicy::Regular, "check-for-updates", Json(nullptr) },
        { "hide", [&] { return focus(main) && focus(popover); }, false, false, ActivationPolicy::Accessory, nullptr, {} },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.action);
        ASSERT_TRUE(row.before());
        (void)m_app.shell.set_activation_policy(ActivationPolicy::Regular);
        m_sink.clear();
        g_action_group_activate_action(actions, row.action, nullptr);
        pump_until([&] {
            return window_visible(main_window_label) == row.main_visible && window_visible(popover_window_label) == row.popover_visible
                && (!row.event || m_sink.count(row.event) == 1);
        },
            5s);
        EXPECT_EQ(window_visible(main_window_label), row.main_visible);
        EXPECT_EQ(window_visible(popover_window_label), row.popover_visible);
        if (row.policy) {
            EXPECT_EQ(m_port.activation_policy(), *row.policy);
        }
        auto events = m_sink.events();
        if (row.event) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].name, row.event);
            EXPECT_EQ(events[0].payload, row.payload);
        } else {
            EXPECT_TRUE(events.empty()) << events.front().name;
        }
    }

    // Quit takes the termination path: the running timer is not stopped.
    ASSERT_TRUE(commands::start_timer(m_app, "KV-1", "10001", std::nullopt, std::nullopt).has_value());
    g_action_group_activate_action(actions, "quit", nullptr);
    EXPECT_EQ(m_terminations.load(), 1);
    EXPECT_TRUE(m_app.timer.get().has_value());
    EXPECT_FALSE(m_exit_code.has_value());
}

// Where a menu item is on the screen once its menu is up: its rectangle in root coordinates.
std::optional<ScreenRect> item_on_screen(GtkWidget* menu, std::string const& label)
{
    GtkWidget* found = nullptr;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* entry = items; entry; entry = entry->next) {
        char const* text = GTK_IS_MENU_ITEM(entry->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data)) : nullptr;
        if (text && label == text)
            found = GTK_WIDGET(entry->data);
    }
    g_list_free(items);
    if (!found || !gtk_widget_get_mapped(found))
        return std::nullopt;
    GtkWidget* top = gtk_widget_get_toplevel(found);
    int x = 0, y = 0, origin_x = 0, origin_y = 0;
    if (!gtk_widget_translate_coordinates(found, top, 0, 0, &x, &y))
        return std::nullopt;
    gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
    GtkAllocation area;
    gtk_widget_get_allocation(found, &area);
    return ScreenRect { origin_x + x, origin_y + y, area.width, area.height };
}

GtkWidget* submenu_of(GtkWidget* menu, std::string const& label)
{
    GtkWidget* submenu = nullptr;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* entry = items; entry; entry = entry->next) {
        char const* text = GTK_IS_MENU_ITEM(entry->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data)) : nullptr;
        if (text && label == text)
            submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry->data));
    }
    g_list_free(items);
    return submenu;
}

// The main page's menu button pops the application menu up as a native menu, under the button;
// clicked with the mouse, its items do what the shortcuts and the desktop's menu do, the Edit items
// on the field the page had focused.
TEST_F(TrayDesktopTest, TheMenuButtonPopsUpTheApplicationMenuAndItsItemsAct)
{
    start();
    m_shell->set_addon_handler(platform::builtin_addons(*m_shell, platform::AppIdentity {}));
    GtkWindow* main = m_shell->window(main_window_label);
    WebKitWebView* view = m_shell->web_view(main_window_label);
    ASSERT_TRUE(test::wait_page_ready(view));
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(main); }, patience));
    auto field = [&] {
        auto read = test::call_js(view, "return document.getElementById('menu-probe').value;");
        return read.has_value() && read.value().is_string() ? read.value().get<std::string>() : std::string("<none>");
    };
    ASSERT_EQ(test::js_value(view,
                  "const f = document.createElement('textarea'); f.id = 'menu-probe'; document.body.appendChild(f);"
                  "f.value = 'menu text'; f.focus(); f.setSelectionRange(9, 9); return f.value;"),
        "menu text");

    // The page's call, with the button's rectangle.
    auto popup = [&](Json const& args) {
        return test::js_value(view, "return JSON.parse(await window.webkit.messageHandlers.kolvexIpc.postMessage("
                                    "{cmd: 'plugin:window|popup_app_menu', args: JSON.parse(args)}));",
            { { "args", args.dump() } });
    };
    Json const button { { "x", 900 }, { "y", 2 }, { "width", 28 }, { "height", 28 } };
    auto on_screen = [&](GtkWidget* menu, std::string const& label) {
        std::optional<ScreenRect> rect;
        pump_until([&] { return (rect = item_on_screen(menu, label)).has_value(); }, patience);
        return rect;
    };
    auto click = [&](GtkWidget* menu, std::string const& label) {
        auto rect = on_screen(menu, label);
        return rect && x11_click(DesktopSession::get()->display(), rect->x + rect->width / 2, rect->y + rect->height / 2);
    };

    struct Step {
        char const* submenu;
        char const* item;
        char const* event; // the event it sends, or null
        Json payload;
        std::string field_after;
        bool main_visible = true;
    };
    Step const steps[] = {
        { "Kolvex", "About Kolvex", "show-about", Json(nullptr), "menu text" },
        { "Kolvex", "Check for Updates...", "check-for-updates", Json(nullptr), "menu text" },
        { "Kolvex", "Settings...", "main-window:navigate", Json("settings"), "menu text" },
        { "Edit", "Select All", nullptr, {}, "menu text" },
        { "Edit", "Cut", nullptr, {}, "" },
        { "Edit", "Paste", nullptr, {}, "menu text" },
        { "Window", "Minimize", nullptr, {}, "menu text", false },
    };
    GtkWidget* menu = nullptr;
    for (auto const& step : steps) {
        SCOPED_TRACE(std::string(step.submenu) + " > " + step.item);
        m_sink.clear();
        ASSERT_EQ(popup(button), (test::Plain { { "ok", true }, { "value", nullptr } }));
        // One menu, made once, attached to the window it pops up on.
        GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(main));
        ASSERT_EQ(g_list_length(menus), 1u);
        ASSERT_TRUE(menu == nullptr || menu == GTK_WIDGET(menus->data));
        menu = GTK_WIDGET(menus->data);
        ASSERT_TRUE(on_screen(menu, step.submenu).has_value());
        // Right below the button, its right edge on the button's.
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main)), &x, &y);
        GdkWindow* menu_window = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
        int menu_x = 0, menu_y = 0;
        gdk_window_get_origin(menu_window, &menu_x, &menu_y);
        EXPECT_EQ(menu_x + gdk_window_get_width(menu_window), x + 928);
        EXPECT_EQ(menu_y, y + 30);

        ASSERT_TRUE(click(menu, step.submenu));
        ASSERT_TRUE(click(submenu_of(menu, step.submenu), step.item));
        pump_until([&] {
            return !gtk_widget_get_mapped(menu) && (!step.event || m_sink.count(step.event) == 1) && field() == step.field_after
                && window_visible(main_window_label) == step.main_visible;
        },
            5s);
        EXPECT_FALSE(gtk_widget_get_mapped(menu));
        EXPECT_EQ(field(), step.field_after);
        EXPECT_EQ(window_visible(main_window_label), step.main_visible);
        auto events = m_sink.events();
        if (step.event) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].name, step.event);
            EXPECT_EQ(events[0].payload, step.payload);
        } else {
            EXPECT_TRUE(events.empty()) << events.front().name;
        }
        // The page keeps the keyboard for its next item (a mouse user goes back to the window).
        if (window_visible(main_window_label)) {
            ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(main); }, patience));
        }
    }

    // A rectangle that is not one is refused, and nothing pops up.
    auto refused = popup(Json { { "x", "left" }, { "y", 2 }, { "width", 28 }, { "height", 28 } });
    EXPECT_EQ(refused.value("ok", true), false) << refused;
    EXPECT_FALSE(gtk_widget_get_mapped(menu));
}

// The Edit items act on the page of the window that has the keyboard focus, through its web view's
// own editing commands; with no focused window they do nothing.
TEST_F(TrayDesktopTest, TheEditItemsActOnThePageThatHasTheFocus)
{
    start();
    GtkWindow* main = m_shell->window(main_window_label);
    GtkWindow* popover = m_shell->window(popover_window_label);
    WebKitWebView* main_view = m_shell->web_view(main_window_label);
    WebKitWebView* popover_view = m_shell->web_view(popover_window_label);
    ASSERT_TRUE(test::wait_page_ready(main_view));
    ASSERT_TRUE(test::wait_page_ready(popover_view));
    GActionGroup* actions = gtk_widget_get_action_group(GTK_WIDGET(main), "app");
    ASSERT_NE(actions, nullptr);

    // One text field in each page, holding its text, with the caret at its end.
    auto field = [](WebKitWebView* view, std::string const& text) {
        return test::js_value(view,
            "let f = document.getElementById('edit-probe');"
            "if (!f) { f = document.createElement('textarea'); f.id = 'edit-probe'; document.body.appendChild(f); }"
            "f.value = text; f.focus(); f.setSelectionRange(text.length, text.length); return f.value;",
            { { "text", text } });
    };
    auto value = [](WebKitWebView* view) {
        auto read = test::call_js(view, "return document.getElementById('edit-probe').value;");
        return read.has_value() && read.value().is_string() ? read.value().get<std::string>() : std::string("<none>");
    };
    auto focus = [&](GtkWindow* window) {
        gtk_widget_show(GTK_WIDGET(window));
        gtk_window_present(window);
        return pump_until([&] { return gtk_window_is_active(window); }, patience);
    };
    ASSERT_EQ(field(main_view, "main text"), "main text");
    ASSERT_EQ(field(popover_view, "popover text"), "popover text");

    struct Step {
        char const* action;
        GtkWindow* focused; // null: no window has the focus
        std::string main_after;
        std::string popover_after;
    };
    Step const steps[] = {
        { "select-all", main, "main text", "popover text" },
        { "cut", main, "", "popover text" },
        { "paste", main, "main text", "popover text" },
        { "undo", main, "", "popover text" },
        { "redo", main, "main text", "popover text" },
        // The popover has the focus now: the main page is left alone.
        { "select-all", popover, "main text", "popover text" },
        { "copy", popover, "main text", "popover text" },
        { "cut", popover, "main text", "" },
        { "paste", popover, "main text", "popover text" },
        // No window has the focus: nothing changes anywhere.
        { "paste", nullptr, "main text", "popover text" },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(std::string(step.action) + (step.focused == main ? " in main" : step.focused ? " in the popover"
                                                                                                  : " unfocused"));
        if (step.focused) {
            ASSERT_TRUE(focus(step.focused));
        } else {
            gtk_widget_hide(GTK_WIDGET(popover));
            gtk_widget_hide(GTK_WIDGET(main));
            ASSERT_TRUE(pump_until([&] { return !gtk_window_is_active(main) && !gtk_window_is_active(popover); }, patience));
        }
        g_action_group_activate_action(actions, step.action, nullptr);
        pump_until([&] { return value(main_view) == step.main_after && value(popover_view) == step.popover_after; }, 5s);
        EXPECT_EQ(value(main_view), step.main_after);
        EXPECT_EQ(value(popover_view), step.popover_after);
    }
}

}
}
