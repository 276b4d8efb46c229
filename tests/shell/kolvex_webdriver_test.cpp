// The real program, driven over WebDriver (WebKitWebDriver) on a private Xvfb display: its page
// calls commands of the real native core through the bridge, hears events, stays on its own
// origin, and shows its main window in a screenshot; the tray popover shown over it at its place,
// with the timer the main page has just started, without reloading its page.

#include "desktop_session.hpp"
#include "webdriver.hpp"
#include "x11_probe.hpp"

#include "cache/active_timer.hpp"
#include "cache/db.hpp"
#include "cache/issues.hpp"
#include "cache/queue.hpp"
#include "common/json.hpp"
#include "timer/clock.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <netinet/in.h>
#include <thread>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kolvex::test {
namespace {

using namespace std::chrono_literals;

// The page installs its event dispatcher when it first uses the bridge, which on a busy machine can
// come after a script's own hook: a hook put in before then is replaced and hears nothing. A
// script that listens for events waits for the page's dispatcher and wraps it.
constexpr char const* WHEN_THE_PAGE_LISTENS
    = "const whenThePageListens = (then) => { const host = window.__KOLVEX_IPC__;"
      "  if (host && typeof host.dispatchEvent === 'function') then(host); else setTimeout(() => whenThePageListens(then), 50); };";

TEST(KolvexWebDriver, TheRealProgramServesItsPagesThroughTheBridge)
{
    DriverHarness harness(KOLVEX_E2E_EXECUTABLE);
    ASSERT_TRUE(harness.start());
    auto& driver = harness.driver();
    auto session = harness.new_session();
    ASSERT_TRUE(session);
    std::string id = *session;
    EXPECT_EQ(driver.request("GET", "/session/" + id + "/url"), Json("kolvex-app://localhost/index.html"));

    // A command of the real core, through the page's bridge.
    auto connectivity = driver.run(id,
        "const done = arguments[0];"
        "window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: 'get_connectivity', args: {}}).then(done, e => done('threw ' + e));");
    ASSERT_TRUE(connectivity && connectivity->is_string()) << (connectivity ? connectivity->dump() : "no answer");
    EXPECT_EQ(connectivity->get<std::string>(), R"({"ok":true,"value":{"online":true,"since":0}})");
    auto unknown = driver.run(id,
        "const done = arguments[0];"
        "window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: 'get_config_x', args: {}}).then(done, e => done('threw ' + e));");
    EXPECT_EQ(unknown, Json(R"({"ok":false,"error":"Command get_config_x not found"})"));

    // What a page posts is bounded before the core sees it, and an issue row's repeated key is
    // refused from the raw text; the program goes on answering.
    struct Bounded {
        std::string message; // a script expression for the posted value
        std::string reply;
    };
    std::vector<Bounded> const bounded {
        { "'{\"cmd\":\"get_connectivity\",\"args\":{\"x\":' + '['.repeat(60000) + ']'.repeat(60000) + '}}'",
            R"({"ok":false,"error":"invalid IPC message: nested deeper than 64 levels"})" },
        { "{cmd: 'get_connectivity', args: {x: 'a'.repeat(5 * 1024 * 1024)}}",
            R"({"ok":false,"error":"invalid IPC message: larger than 4194304 bytes"})" },
        { R"('{"cmd":"upsert_issues_batch","args":{"issues":[{"issueKey":"A-1","issueId":"1","summary":"s","issueKey":"A-2"}]}}')",
            R"({"ok":false,"error":"invalid args `issues` for command `upsert_issues_batch`: row 0: duplicate field `issueKey`"})" },
    };
    for (auto const& b : bounded) {
        auto reply = driver.run(id,
            "const done = arguments[0];"
            "window.webkit.messageHandlers.kolvexIpc.postMessage("
                + b.message + ").then(done, e => done('threw ' + e));");
        EXPECT_EQ(reply, Json(b.reply)) << b.message.substr(0, 60);
    }
    EXPECT_EQ(driver.run(id,
                  "const done = arguments[0];"
                  "window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: 'get_connectivity', args: {}}).then(done, e => done('threw ' + e));"),
        connectivity);

    // An event reaches the page: the page asks the shell to send one to every window.
    auto heard = driver.run(id,
        std::string(WHEN_THE_PAGE_LISTENS) + "const done = arguments[0]; whenThePageListens((host) => { const previous = host.dispatchEvent;"
                                             "host.dispatchEvent = (name, payload) => { if (name === 'e2e-probe') done(payload); else previous(name, payload); };"
                                             "window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: 'plugin:event|emit', args: {event: 'e2e-probe', payload: {text: '</script> \"x\"'}}}); });");
    EXPECT_EQ(heard, (Json { { "text", "</script> \"x\"" } }));

    // The window does not leave its origin: a loopback page is never even requested.
    httplib::Server foreign;
    std::atomic<int> foreign_requests = 0;
    foreign.Get("/", [&](httplib::Request const&, httplib::Response& response) {
        ++foreign_requests;
        response.set_content("<html><body>foreign</body></html>", "text/html");
    });
    int foreign_port = foreign.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { foreign.listen_after_bind(); });
    driver.request("POST", "/session/" + id + "/url", Json { { "url", "http://127.0.0.1:" + std::to_string(foreign_port) + "/" } });
    EXPECT_EQ(driver.request("GET", "/session/" + id + "/url"), Json("kolvex-app://localhost/index.html"));
    EXPECT_EQ(foreign_requests.load(), 0);
    foreign.stop();
    serving.join();

    // What the window shows, after two animation frames.
    driver.run(id, "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    auto screenshot = driver.request("GET", "/session/" + id + "/screenshot");
    ASSERT_TRUE(screenshot && screenshot->is_string());
    auto png = base64_decode(screenshot->get<std::string>());
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    std::filesystem::create_directories(KOLVEX_ARTIFACTS_DIR);
    std::ofstream(std::filesystem::path(KOLVEX_ARTIFACTS_DIR) / "kolvex-webdriver-main.png", std::ios::binary) << png;

    driver.request("DELETE", "/session/" + id);
}

}

// The pages' downloads in the real program: two of the same name beside an older file of that name
// in the XDG download folder leave three files, none replaced, and the page hears where each went.
TEST(KolvexWebDriver, DownloadsOfTheSameNameLandBesideEachOtherInTheDownloadFolder)
{
    auto* desktop = DesktopSession::get();
    ASSERT_NE(desktop, nullptr);
    auto folder = desktop->home() / ("Exports-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(desktop->home() / ".config");
    std::ofstream(desktop->home() / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << folder.string() << "\"\n";
    std::ofstream(folder / "worklogs_02_2025.xlsx") << "older export";

    DriverHarness harness(KOLVEX_E2E_EXECUTABLE);
    ASSERT_TRUE(harness.start());
    auto& driver = harness.driver();
    auto session = harness.new_session();
    ASSERT_TRUE(session);
    std::string id = *session;

    auto heard = driver.run(id,
        std::string(WHEN_THE_PAGE_LISTENS) + "const done = arguments[0]; whenThePageListens((host) => { const previous = host.dispatchEvent; const got = [];"
                                             "host.dispatchEvent = (name, payload) => {"
                                             "  if (name === 'download-finished' || name === 'download-failed') { got.push({ name, payload }); if (got.length === 2) done(got); }"
                                             "  else previous(name, payload); };"
                                             "const save = (text) => { const url = URL.createObjectURL(new Blob([text], { type: 'application/octet-stream' }));"
                                             "  const link = document.createElement('a'); link.href = url; link.download = 'worklogs_02_2025.xlsx';"
                                             "  document.body.appendChild(link); link.click(); link.remove(); setTimeout(() => URL.revokeObjectURL(url), 5000); };"
                                             "save('first export'); setTimeout(() => save('second export'), 400); });");
    ASSERT_TRUE(heard && heard->is_array() && heard->size() == 2) << (heard ? heard->dump() : "no answer");

    std::set<std::string> reported;
    for (auto const& event : *heard) {
        EXPECT_EQ(event["name"], "download-finished") << event.dump();
        EXPECT_EQ(event["payload"]["suggestedName"], "worklogs_02_2025.xlsx");
        if (event["payload"].contains("path"))
            reported.insert(std::filesystem::path(event["payload"]["path"].get<std::string>()).filename().string());
    }
    EXPECT_EQ(reported, (std::set<std::string> { "worklogs_02_2025 (1).xlsx", "worklogs_02_2025 (2).xlsx" }));
    std::map<std::string, std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        files[entry.path().filename().string()] = std::string((std::istreambuf_iterator<char>(in)), {});
    }
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files["worklogs_02_2025.xlsx"], "older export");
    EXPECT_EQ((std::set<std::string> { files["worklogs_02_2025 (1).xlsx"], files["worklogs_02_2025 (2).xlsx"] }),
        (std::set<std::string> { "first export", "second export" }));

    driver.request("DELETE", "/session/" + id);
    std::filesystem::remove(desktop->home() / ".config" / "user-dirs.dirs");
    std::filesystem::remove_all(folder);
}
}

namespace kolvex::test {
namespace {

// A running timer across the ways the program ends: a termination from outside leaves it stored
// and the next start goes on from its stored start; the exit request (the quit command) books it.
TEST(KolvexWebDriver, ARunningTimerSurvivesATerminationAndIsBookedAtTheExitRequest)
{
    // The desktop's own home (and so the program's store) first.
    ASSERT_NE(DesktopSession::get(), nullptr);
    // A timer on an issue, started five minutes ago, as the previous run left it in the store.
    std::int64_t started = kolvex::timer::now_unix_ms() - 5 * 60 * 1000;
    {
        auto db = cache::open_db();
        ASSERT_TRUE(db.has_value()) << db.error().message;
        ASSERT_TRUE(cache::save_active_timer(*db.value(), timer::ActiveTimer { "ABC-1", "10001", started, std::nullopt }).has_value());
    }
    auto stored = [] {
        auto db = cache::open_db();
        EXPECT_TRUE(db.has_value());
        auto row = cache::load_active_timer(*db.value());
        return row.has_value() && row.value() ? std::optional<std::int64_t>(row.value()->started_at) : std::nullopt;
    };

    DriverHarness harness(KOLVEX_E2E_EXECUTABLE);
    ASSERT_TRUE(harness.start());
    auto& driver = harness.driver();
    auto timer_started = [&](std::string const& session) -> Json {
        auto state = page_call(driver, session, "get_timer_state", Json::object());
        return state ? (*state)["value"]["startedAt"] : Json("no answer");
    };

    // The program restores it with its stored start.
    auto first = harness.new_session();
    ASSERT_TRUE(first);
    EXPECT_EQ(timer_started(*first), Json(started));

    // Terminated from outside: the loop ends without stopping the timer.
    int pid = harness.program_pid();
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(DriverHarness::wait_gone(pid, 30s));
    driver.request("DELETE", "/session/" + *first);
    EXPECT_EQ(stored(), std::optional<std::int64_t>(started));
    {
        auto db = cache::open_db();
        ASSERT_TRUE(db.has_value());
        EXPECT_TRUE(cache::list_queued_ops(*db.value()).value().empty());
    }

    // The next start goes on from the same start.
    auto second = harness.new_session();
    ASSERT_TRUE(second);
    EXPECT_EQ(timer_started(*second), Json(started));

    // The quit command: stopped, booked as one worklog of its whole seconds, and the program ends.
    pid = harness.program_pid();
    ASSERT_GT(pid, 0);
    driver.run(*second, "const done = arguments[0];"
                        "window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: 'quit_app', args: {}}); done(true);");
    ASSERT_TRUE(DriverHarness::wait_gone(pid, 30s));
    EXPECT_EQ(stored(), std::nullopt);
    auto db = cache::open_db();
    ASSERT_TRUE(db.has_value());
    auto queued = cache::list_queued_ops(*db.value()).value();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].op, cache::OpKind::Create);
    EXPECT_EQ(queued[0].issue_id, "10001");
    EXPECT_EQ(queued[0].started_at_ms, started);
    EXPECT_GE(queued[0].duration_sec, 300);
    EXPECT_LT(queued[0].duration_sec, 400);
}

}
}

namespace kolvex::test {
namespace {

// The popover of the real program: its page is loaded at start and stays loaded while hidden;
// shown from the main window while a timer the main page has just started runs, it drops into the
// top-right corner of the screen above the main window and shows that timer, without reloading.
// Full-screen captures (light, then dark after the main page changes the colour mode) go to the
// artifacts.
TEST(KolvexWebDriver, ThePopoverShowsAtItsPlaceWithTheCurrentTimerWithoutReloading)
{
    auto* desktop = DesktopSession::get();
    ASSERT_NE(desktop, nullptr);
    {
        auto db = cache::open_db();
        ASSERT_TRUE(db.has_value()) << db.error().message;
        std::vector<cache::IssueUpsert> issues {
            { .issue_key = "KV-1", .issue_id = "10001", .summary = "Fix the login page", .status_category = "indeterminate" },
            { .issue_key = "KV-2", .issue_id = "10002", .summary = "Write the release notes", .status_category = "new" },
            { .issue_key = "KV-3", .issue_id = "10003", .summary = "Move the old reports", .status_category = "new" },
        };
        ASSERT_TRUE(cache::upsert_issues(*db.value(), issues).has_value());
        for (auto const* id : { "10003", "10002" })
            ASSERT_TRUE(cache::record_recent_for_issue_id(*db.value(), id).has_value());
    }

    DriverHarness harness(KOLVEX_E2E_EXECUTABLE);
    ASSERT_TRUE(harness.start());
    auto& driver = harness.driver();
    auto session = harness.new_session();
    ASSERT_TRUE(session);
    std::string id = *session;
    auto value = [&](std::string const& script) { return driver.run(id, "const done = arguments[0]; " + script); };

    // The hidden popover's page, loaded once at start.
    ASSERT_TRUE(driver.switch_to_title(id, "Velmora Popover"));
    auto loaded_at = value("done(performance.timeOrigin)");
    ASSERT_TRUE(loaded_at && loaded_at->is_number());

    ASSERT_TRUE(driver.switch_to_title(id, "Velmora"));
    EXPECT_EQ(page_call(driver, id, "set_daily_goal", { { "hours", 8 } }), (Json { { "ok", true }, { "value", nullptr } }));
    auto started = kolvex::timer::now_unix_ms() - 42 * 60 * 1000;
    EXPECT_EQ(page_call(driver, id, "start_timer",
                  { { "issueKey", "KV-1" }, { "issueId", "10001" }, { "startedAtMs", started }, { "comment", "Checking the form on a phone" } }),
        (Json { { "ok", true }, { "value", nullptr } }));
    EXPECT_EQ(page_call(driver, id, "show_tray_popover", Json::object()), (Json { { "ok", true }, { "value", nullptr } }));

    // Shown: the running timer and the recent issues, in the same page.
    ASSERT_TRUE(driver.switch_to_title(id, "Velmora Popover"));
    auto shows = value("const until = Date.now() + 5000; const look = () => { const text = document.body.innerText;"
                       " if (text.includes('KV-1') && text.includes('Fix the login page') && text.includes('KV-2')) done(text);"
                       " else if (Date.now() > until) done('timed out: ' + text); else setTimeout(look, 50); }; look();");
    ASSERT_TRUE(shows && shows->is_string());
    EXPECT_EQ(shows->get<std::string>().find("timed out"), std::string::npos) << shows->get<std::string>();
    EXPECT_EQ(value("done(performance.timeOrigin)"), loaded_at);

    // At its place: the top-right corner of the 1280 x 800 screen, above the main window.
    auto popover = x11_find_window(desktop->display(), "Kolvex Popover");
    ASSERT_TRUE(popover);
    EXPECT_EQ(x11_window_rect(desktop->display(), *popover), (ScreenRect { 872, 32, 400, 560 }));
    auto main = x11_find_window(desktop->display(), "Kolvex");
    ASSERT_TRUE(main);
    EXPECT_EQ(x11_is_viewable(desktop->display(), *main), true);

    auto artifacts = std::filesystem::path(KOLVEX_ARTIFACTS_DIR);
    driver.screenshot(id);
    EXPECT_GT(capture_painted_screen(desktop->display(), artifacts / "kolvex-popover-screen-light.png", 5s), 50);

    // The main page turns dark: the popover follows through the storage event.
    ASSERT_TRUE(driver.switch_to_title(id, "Velmora"));
    value("localStorage.setItem('kolvex-color-scheme', 'dark');"
          " window.dispatchEvent(new StorageEvent('storage', { key: 'kolvex-color-scheme', newValue: 'dark' })); done(true);");
    ASSERT_TRUE(driver.switch_to_title(id, "Velmora Popover"));
    auto dark = value("const until = Date.now() + 5000; const look = () => {"
                      " const mode = document.documentElement.getAttribute('data-mantine-color-scheme');"
                      " if (mode === 'dark' || Date.now() > until) done(mode); else setTimeout(look, 50); }; look();");
    EXPECT_EQ(dark, Json("dark"));
    driver.screenshot(id);
    EXPECT_GT(capture_painted_screen(desktop->display(), artifacts / "kolvex-popover-screen-dark.png", 5s), 50);
    auto window_png = driver.screenshot(id);
    EXPECT_EQ(window_png.substr(1, 3), "PNG");
    std::ofstream(artifacts / "kolvex-popover-window-dark.png", std::ios::binary) << window_png;

    driver.request("DELETE", "/session/" + id);
}

}
}
