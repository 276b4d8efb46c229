// The real executable on a private Xvfb display: it starts, shows its main window with the
// embedded pages painted, and stops with a message when start-up cannot go on.

#include "desktop_session.hpp"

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
    ASSERT_TRUE(app->wait_for_line("kolvex: main window painted", 30s)) << app->stderr_text();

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
    { std::ofstream(data_home / "com.velmora.app") << "not a folder"; }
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

}
}
