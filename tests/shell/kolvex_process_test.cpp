// The real executable on a private Xvfb display: it starts, shows its main window with the
// embedded pages painted, and stops with a message when start-up cannot go on.

#include "desktop_session.hpp"
#include "x11_probe.hpp"

#include "support/patience.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <thread>

namespace kolvex::test {
namespace {

using namespace std::chrono_literals;

TEST(KolvexProcess, ShowsTheMainWindowWithItsPages)
{
    auto* session = DesktopSession::get();
    ASSERT_NE(session, nullptr);
    auto app = ChildProcess::spawn({ KOLVEX_EXECUTABLE }, { { "KOLVEX_STARTUP_TRACE", "1" } });
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE(app->wait_for_line("kolvex: main window painted", kolvex::testing::step_patience)) << app->stderr_text();

    std::string windows;
    EXPECT_EQ(run_command({ "xwininfo", "-root", "-tree" }, &windows), 0);
    EXPECT_NE(windows.find("\"Kolvex\""), std::string::npos) << windows;

    auto shot = std::filesystem::path(KOLVEX_ARTIFACTS_DIR) / "kolvex-main-window.png";
    int colours = capture_painted_screen(session->display(), shot, 10s);
    EXPECT_GT(colours, 50) << "the screenshot stayed empty";
    EXPECT_FALSE(app->wait_exit(10ms).has_value()) << "the app ended: " << app->stderr_text();

    // Asked to terminate, it ends its loop and shuts down in order.
    kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait_exit(15s), std::optional<int>(0)) << app->stderr_text();
}

TEST(KolvexProcess, AnUnreadableStoreStopsStartUpBeforeAnyWindow)
{
    auto* session = DesktopSession::get();
    ASSERT_NE(session, nullptr);
    // The store's folder is a plain file, so the store cannot be opened.
    auto data_home = session->home() / "unreadable-data";
    std::filesystem::create_directories(data_home);
    {
        std::ofstream(data_home / "com.velmora.app") << "not a folder";
    }
    auto app = ChildProcess::spawn({ KOLVEX_EXECUTABLE }, { { "XDG_DATA_HOME", data_home.string() } });
    ASSERT_TRUE(app.has_value());
    auto status = app->wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << "the app did not stop";
    EXPECT_NE(*status, 0);
    EXPECT_TRUE(app->stderr_text().starts_with("failed to open SQLite database: ")) << app->stderr_text();
    std::string windows;
    EXPECT_EQ(run_command({ "xwininfo", "-root", "-tree" }, &windows), 0);
    EXPECT_EQ(windows.find("\"Kolvex\""), std::string::npos) << windows;
}

TEST(KolvexProcess, ASecondLaunchReopensTheFirstAndEnds)
{
    auto* session = DesktopSession::get();
    ASSERT_NE(session, nullptr);
    auto first = ChildProcess::spawn({ KOLVEX_EXECUTABLE }, { { "KOLVEX_STARTUP_TRACE", "1" } });
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(first->wait_for_line("kolvex: main window painted", kolvex::testing::step_patience)) << first->stderr_text();
    auto main = x11_find_window(session->display(), "Kolvex");
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(x11_is_viewable(session->display(), *main), std::optional<bool>(true));

    // The close button only hides the main window: the program lives on.
    ASSERT_TRUE(x11_request_close(session->display(), *main));
    auto wait_viewable = [&](bool viewable) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (x11_is_viewable(session->display(), *main) == std::optional<bool>(viewable))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    ASSERT_TRUE(wait_viewable(false));
    EXPECT_FALSE(first->wait_exit(10ms).has_value()) << first->stderr_text();

    // Launched again: the second copy hands itself to the first and ends; the first brings its
    // main window back.
    auto second = ChildProcess::spawn({ KOLVEX_EXECUTABLE }, {});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->wait_exit(30s), std::optional<int>(0)) << second->stderr_text();
    EXPECT_TRUE(wait_viewable(true));
    // One program remains, with its one main window.
    EXPECT_FALSE(first->wait_exit(10ms).has_value()) << first->stderr_text();
    EXPECT_EQ(x11_find_window(session->display(), "Kolvex"), main);

    kill(first->pid(), SIGTERM);
    EXPECT_EQ(first->wait_exit(15s), std::optional<int>(0)) << first->stderr_text();
}

TEST(KolvexProcess, WithoutASessionBusItRunsAloneAndSaysSo)
{
    auto* session = DesktopSession::get();
    ASSERT_NE(session, nullptr);
    auto app = ChildProcess::spawn({ KOLVEX_EXECUTABLE },
        { { "KOLVEX_STARTUP_TRACE", "1" }, { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session->home() / "no-bus").string() } });
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE(app->wait_for_line("kolvex: main window painted", kolvex::testing::step_patience)) << app->stderr_text();
    auto said = app->stderr_text();
    auto line = said.find("kolvex: no session bus");
    ASSERT_NE(line, std::string::npos) << said;
    EXPECT_EQ(said.find("kolvex: no session bus", line + 1), std::string::npos) << "said more than once: " << said;
    kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait_exit(15s), std::optional<int>(0)) << app->stderr_text();
}

}
}
