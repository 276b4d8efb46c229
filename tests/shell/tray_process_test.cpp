// The real program's menu-bar icon over D-Bus, through the test's own StatusNotifierWatcher: the
// restored timer in the label, the menu's actions (Stop, the popover, Quit), the icon hidden
// without a stored Jira connection, and Ctrl+Q, which ends the program with the timer still stored.

#include "desktop_session.hpp"
#include "fake_sni_watcher.hpp"

#include "cache/active_timer.hpp"
#include "cache/db.hpp"
#include "cache/issues.hpp"
#include "cache/queue.hpp"
#include "support/patience.hpp"
#include "timer/timer.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace kolvex::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto patience = kolvex::testing::step_patience;

class TrayProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_session = DesktopSession::get();
        ASSERT_NE(m_session, nullptr);
        m_watcher = FakeSniWatcher::get();
        ASSERT_NE(m_watcher, nullptr);
        m_home = m_session->home() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_home / ".local/share");
        fs::create_directories(m_home / ".config");
    }

    fs::path store_file() const { return m_home / ".local/share" / "com.velmora.app" / "velmora.db"; }

    // A Jira connection whose token sits in the settings file itself (the older form the program
    // still reads), so that no keyring is needed.
    void store_connection()
    {
        fs::create_directories(m_home / ".config/velmora");
        std::ofstream(m_home / ".config/velmora/config.toml")
            << "jira_base_url = \"http://127.0.0.1:9\"\nemail = \"me@example.com\"\napi_token = \"token\"\n";
    }

    // What the previous run left: an issue in the cache and a timer running on it.
    void store_timer(std::string const& key, std::string const& id, std::string const& summary, std::int64_t age_ms)
    {
        auto db = cache::open_db(store_file());
        ASSERT_TRUE(db.has_value());
        cache::IssueUpsert issue;
        issue.issue_key = key;
        issue.issue_id = id;
        issue.summary = summary;
        ASSERT_TRUE(cache::upsert_issue(*db.value(), issue).has_value());
        ASSERT_TRUE(cache::save_active_timer(*db.value(), key, id, timer::now_unix_ms() - age_ms, std::nullopt).has_value());
    }

    struct Stored {
        bool timer = false;
        std::int64_t writes = 0;
    };
    Stored stored()
    {
        Stored out;
        auto db = cache::open_db(store_file());
        EXPECT_TRUE(db.has_value());
        if (!db.has_value())
            return out;
        auto timer = cache::load_active_timer(*db.value());
        out.timer = timer.has_value() && timer.value().has_value();
        // Queued or already being sent (the program tries its queue at once).
        auto pending = cache::pending_summary(*db.value());
        EXPECT_TRUE(pending.has_value());
        out.writes = pending.has_value() ? pending.value().pending : -1;
        return out;
    }

    std::optional<ChildProcess> spawn()
    {
        return ChildProcess::spawn({ KOLVEX_EXECUTABLE },
            { { "HOME", m_home.string() }, { "XDG_DATA_HOME", (m_home / ".local/share").string() },
                { "XDG_CONFIG_HOME", (m_home / ".config").string() }, { "KOLVEX_STARTUP_TRACE", "1" } });
    }

    FakeSniWatcher::Item item_of(ChildProcess& app)
    {
        auto item = m_watcher->wait_for_item(app.pid(), patience);
        EXPECT_TRUE(item.has_value()) << "no icon registered: " << app.stderr_text();
        return item.value_or(FakeSniWatcher::Item {});
    }

    int menu_id(FakeSniWatcher::Item const& item, std::string const& label)
    {
        auto layout = m_watcher->wait_for_menu(
            item, [&](MenuLayout const& layout) { return layout.find(label); }, patience);
        EXPECT_TRUE(layout && layout->find(label)) << "no menu item " << label;
        return layout && layout->find(label) ? layout->find(label)->id : -1;
    }

    // The X window of ours with this title (GTK's own 10 x 10 leader window carries the program's
    // name as well, and is skipped), if there is one.
    std::optional<std::string> window_id(std::string const& title)
    {
        std::string tree;
        run_command({ "xwininfo", "-display", m_session->display(), "-root", "-tree" }, &tree);
        std::regex line("(0x[0-9a-f]+) \"" + title + "\": \\([^)]*\\)\\s+([0-9]+)x([0-9]+)");
        for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it) {
            if ((*it)[2] != "10" || (*it)[3] != "10")
                return (*it)[1].str();
        }
        return std::nullopt;
    }

    // Where the window with this title is on the screen, as an ImageMagick geometry "WxH+X+Y".
    std::string window_area(std::string const& title)
    {
        auto id = window_id(title);
        std::string info;
        if (!id || run_command({ "xwininfo", "-display", m_session->display(), "-id", *id }, &info) != 0)
            return {};
        auto number = [&](char const* label) {
            std::smatch match;
            return std::regex_search(info, match, std::regex(std::string(label) + ":\\s+(-?[0-9]+)")) ? match[1].str() : "0";
        };
        return number("Width") + "x" + number("Height") + "+" + number("Absolute upper-left X") + "+"
            + number("Absolute upper-left Y");
    }

    // Whether the window with this title is mapped now.
    std::optional<bool> window_mapped(std::string const& title)
    {
        auto id = window_id(title);
        std::string info;
        if (!id || run_command({ "xwininfo", "-display", m_session->display(), "-id", *id }, &info) != 0)
            return std::nullopt;
        return info.find("IsViewable") != std::string::npos;
    }

    bool wait_mapped(std::string const& title, bool mapped)
    {
        auto deadline = std::chrono::steady_clock::now() + patience;
        while (window_mapped(title) != std::optional<bool>(mapped)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    DesktopSession* m_session = nullptr;
    FakeSniWatcher* m_watcher = nullptr;
    fs::path m_home;
};

std::regex const restored_label("  KV-7 \u00B7 00:0[2-9]:[0-5][0-9]");

TEST_F(TrayProcessTest, TheMenuStopsTheTimerAndShowsThePopover)
{
    store_connection();
    store_timer("KV-7", "10007", "Rename snake_case fields", 120'000);
    auto app = spawn();
    ASSERT_TRUE(app.has_value());
    auto item = item_of(*app);
    std::string last;

    EXPECT_TRUE(m_watcher->wait_for_property(item, "Status", "Active", patience, &last)) << last;
    EXPECT_EQ(m_watcher->property(item, "Title"), "Kolvex");
    EXPECT_TRUE(m_watcher->wait_for_property(
        item, "XAyatanaLabel",
        [](std::string const& v) { return std::regex_match(v, restored_label); }, patience, &last))
        << last;
    EXPECT_EQ(m_watcher->property(item, "IconName"), "kolvex-tray-running");
    int stop = menu_id(item, "Stop timer");
    ASSERT_NE(menu_id(item, "KV-7 \u00B7 Rename snake__case fields"), -1);

    // The popover item shows the popover, under the pointer that chose it: here where a top bar's
    // tray would be, near the top-right corner. The middle click hides it again.
    Display* display = XOpenDisplay(m_session->display().c_str());
    ASSERT_NE(display, nullptr);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 1100, 12);
    XFlush(display);
    XCloseDisplay(display);
    ASSERT_TRUE(m_watcher->click(item, menu_id(item, "Show Popover")));
    ASSERT_TRUE(wait_mapped("Kolvex Popover", true)) << app->stderr_text();
    // The whole screen with the popover shown, for a reviewer to look at, once the popover's own
    // page has painted.
    auto area = window_area("Kolvex Popover");
    ASSERT_FALSE(area.empty());
    auto shot = fs::path(KOLVEX_ARTIFACTS_DIR) / "tray-popover.png";
    int colours = capture_painted_screen(m_session->display(), shot, patience, area);
    // The page draws its empty state first and the running timer once its data has arrived: look
    // again, for a while, until the picture changes.
    auto settle = std::chrono::steady_clock::now() + 10s;
    for (int first = colours; colours == first && std::chrono::steady_clock::now() < settle;)
        colours = capture_painted_screen(m_session->display(), shot, 0s, area);
    EXPECT_GT(colours, 50) << "the popover stayed empty in the screenshot";
    ASSERT_TRUE(m_watcher->secondary_activate(item));
    EXPECT_TRUE(wait_mapped("Kolvex Popover", false));

    // Stop books the two minutes; the icon goes idle.
    ASSERT_TRUE(m_watcher->click(item, stop));
    EXPECT_TRUE(m_watcher->wait_for_property(item, "XAyatanaLabel", "  --:--", patience, &last)) << last;
    EXPECT_EQ(m_watcher->property(item, "IconName"), "kolvex-tray-idle");
    auto idle = m_watcher->wait_for_menu(
        item, [](MenuLayout const& layout) { return layout.find("No timer running"); }, patience);
    ASSERT_TRUE(idle && idle->find("Stop timer"));
    EXPECT_FALSE(idle->find("Stop timer")->enabled);

    kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait_exit(patience), std::optional<int>(0)) << app->stderr_text();
    auto after = stored();
    EXPECT_FALSE(after.timer);
    EXPECT_EQ(after.writes, 1);
}

TEST_F(TrayProcessTest, QuitInTheMenuStopsTheTimerSavesItAndExitsWithZero)
{
    store_connection();
    store_timer("KV-7", "10007", "Rename snake_case fields", 120'000);
    auto app = spawn();
    ASSERT_TRUE(app.has_value());
    auto item = item_of(*app);
    ASSERT_TRUE(m_watcher->click(item, menu_id(item, "Quit")));
    EXPECT_EQ(app->wait_exit(patience), std::optional<int>(0)) << app->stderr_text();
    auto after = stored();
    EXPECT_FALSE(after.timer);
    EXPECT_EQ(after.writes, 1);
}

// Ctrl+Q typed in the main window ends the program the way a log-out does: the timer stays stored
// and the next start shows it running on from its original start. Without a stored connection the
// icon is there but hidden.
TEST_F(TrayProcessTest, CtrlQLeavesTheTimerStoredAndARestartRestoresIt)
{
    store_timer("KV-7", "10007", "Rename snake_case fields", 120'000);
    auto app = spawn();
    ASSERT_TRUE(app.has_value());
    auto item = item_of(*app);
    std::string last;
    EXPECT_TRUE(m_watcher->wait_for_property(item, "Status", "Passive", patience, &last)) << last;
    ASSERT_TRUE(app->wait_for_line("kolvex: main window painted", patience)) << app->stderr_text();
    ASSERT_TRUE(wait_mapped("Kolvex", true));

    Display* display = XOpenDisplay(m_session->display().c_str());
    ASSERT_NE(display, nullptr);
    // Type into the main window (the program focused it at start; say so again in case the
    // pointer moved the focus away).
    auto main = window_id("Kolvex");
    ASSERT_TRUE(main.has_value());
    XSetInputFocus(display, static_cast<Window>(std::stoul(*main, nullptr, 16)), RevertToParent, CurrentTime);
    KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    KeyCode q = XKeysymToKeycode(display, XK_q);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, q, True, CurrentTime);
    XTestFakeKeyEvent(display, q, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);

    EXPECT_EQ(app->wait_exit(patience), std::optional<int>(0)) << app->stderr_text();
    auto after = stored();
    EXPECT_TRUE(after.timer);
    EXPECT_EQ(after.writes, 0);

    auto again = spawn();
    ASSERT_TRUE(again.has_value());
    auto restarted = item_of(*again);
    EXPECT_TRUE(m_watcher->wait_for_property(
        restarted, "XAyatanaLabel",
        [](std::string const& v) { return std::regex_match(v, restored_label); }, patience, &last))
        << last;
    kill(again->pid(), SIGTERM);
    EXPECT_EQ(again->wait_exit(patience), std::optional<int>(0)) << again->stderr_text();
}

}
}
