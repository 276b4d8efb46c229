// The whole program end to end, as a user runs it: kolvex-e2e under WebKitWebDriver, signed in to
// the fake hosted service with the demo account, its Jira connection (from the account's vault)
// pointing at the fake Jira site. Every scenario leaves screenshots of the window and of the whole
// screen in build/artifacts/real-shell/ and ends with no console error or refusal of the content
// security policy in either page.

#include "real_shell.hpp"
#include "x11_probe.hpp"

#include "cache/active_timer.hpp"
#include "cache/db.hpp"
#include "cache/queue.hpp"
#include "popover/placement.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <regex>
#include <thread>

namespace kolvex::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string dump(std::vector<std::string> const& lines)
{
    std::string out;
    for (auto const& line : lines)
        out += line + "\n";
    return out;
}

// Waits until `check` holds, looking every 100 ms.
template<typename Check>
bool eventually(Check check, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (!check()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The new worklogs on the issue with this id.
std::vector<Json> worklogs_on(RealShell& shell, std::string const& issue_id)
{
    std::vector<Json> found;
    for (auto const& worklog : shell.new_worklogs()) {
        if (worklog.value("issueId", "") == issue_id)
            found.push_back(worklog);
    }
    return found;
}

// Today's date where the program runs ("YYYY-MM-DD"), and the seconds the site holds for it.
std::string today()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// The local date ("YYYY-MM-DD") of a Jira start ("2026-03-02T09:00:00.000+0000"): the site writes
// its starts in its own zone, and the program shows them on the days of the zone it runs in.
std::string local_day(std::string const& started)
{
    std::tm when {};
    int millis = 0, offset = 0;
    char sign = '+';
    if (std::sscanf(started.c_str(), "%d-%d-%dT%d:%d:%d.%d%c%d", &when.tm_year, &when.tm_mon, &when.tm_mday,
            &when.tm_hour, &when.tm_min, &when.tm_sec, &millis, &sign, &offset)
        != 9)
        return {};
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    std::time_t instant = timegm(&when) - (sign == '-' ? -1 : 1) * (offset / 100 * 3600 + offset % 100 * 60);
    std::tm local {};
    localtime_r(&instant, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::int64_t seconds_on(Json const& worklogs, std::string const& day)
{
    std::int64_t total = 0;
    for (auto const& worklog : worklogs) {
        if (local_day(worklog.value("started", "")) == day)
            total += worklog.value("timeSpentSeconds", std::int64_t { 0 });
    }
    return total;
}

// The time log's duration text ("7h 5m", "45m") and the calendar's hours ("7.1h").
std::string duration_text(std::int64_t seconds)
{
    auto hours = seconds / 3600, minutes = seconds % 3600 / 60;
    return hours >= 1 ? std::to_string(hours) + "h " + std::to_string(minutes) + "m" : std::to_string(minutes) + "m";
}

std::string hours_text(std::int64_t seconds)
{
    auto tenths = static_cast<std::int64_t>(std::floor(static_cast<double>(seconds) / 360.0 + 0.5));
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + "h";
}

// Track: a timer started from the tracker an hour back shows in the tray at once; stopped, it is
// one worklog on the site, and the time log's and the calendar's totals of the day include it.
TEST(RealShell, Track)
{
    RealShell shell("track");
    ASSERT_TRUE(shell.ready());
    auto* page = shell.launch();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(shell.sign_in()) << page->text();
    ASSERT_TRUE(shell.wait_indexed("OPS-2"));
    auto item = shell.tray_item();
    ASSERT_TRUE(item);
    shell.screenshots("signed-in");

    ASSERT_TRUE(shell.start_from_tracker("OPS-2", 60)) << page->text();
    // The tray label within a second of the start.
    std::string last;
    EXPECT_TRUE(shell.tray().wait_for_property(
        *item, "XAyatanaLabel",
        [](std::string const& label) { return std::regex_search(label, std::regex("OPS-2 \u00B7 01:0[01]:[0-5][0-9]")); }, 1s, &last))
        << last;
    shell.screenshots("running");

    ASSERT_TRUE(page->click("document.querySelector('[data-testid=\"tracker-action\"]')"));
    ASSERT_TRUE(page->until("document.querySelector('[data-testid=\"tracker-action\"]')?.dataset.state === 'start'"));
    EXPECT_TRUE(shell.tray().wait_for_property(*item, "XAyatanaLabel", "  --:--", 5s, &last)) << last;

    // One worklog on the site, of the hour and the seconds since the minute it started.
    ASSERT_TRUE(eventually([&] { return !shell.new_worklogs().empty(); }, 20s));
    auto booked = shell.new_worklogs();
    ASSERT_EQ(booked.size(), 1u) << Json(booked).dump();
    EXPECT_GE(booked[0].value("timeSpentSeconds", 0), 3600);
    EXPECT_LE(booked[0].value("timeSpentSeconds", 0), 3720);

    // The time log's and the calendar's totals of today: everything the site holds for it.
    auto day = today();
    auto seconds = seconds_on(shell.jira().worklogs(), day);
    ASSERT_TRUE(shell.show_view("Time Log"));
    // The time log opens on today.
    EXPECT_TRUE(page->until("document.querySelector('[data-testid=\"timelog-total\"]')?.textContent === '" + duration_text(seconds) + "'"
                                                                                                                                      " && "
        + by_text("[data-testid=\"worklog-row\"]", "OPS-2")))
        << duration_text(seconds) << "\n"
        << page->text();
    shell.screenshots("time-log");
    ASSERT_TRUE(shell.show_view("Calendar"));
    EXPECT_TRUE(page->until("document.querySelector('[data-day-card=\"" + day + "\"] [data-testid=\"day-hours\"]')?.textContent === '"
        + hours_text(seconds) + "'"))
        << hours_text(seconds) << "\n"
        << page->text();
    shell.screenshots("calendar");

    EXPECT_EQ(shell.page_errors(), std::vector<std::string> {}) << dump(shell.page_errors());
}

// Offline: with the site refusing connections a stop is kept and shown as pending; once the site is
// back the queue empties and the site holds exactly one worklog of it.
TEST(RealShell, Offline)
{
    RealShell shell("offline");
    ASSERT_TRUE(shell.ready());
    auto* page = shell.launch();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(shell.sign_in()) << page->text();
    ASSERT_TRUE(shell.wait_indexed("MOB-6"));
    ASSERT_TRUE(shell.start_from_tracker("MOB-6", 2)) << page->text();

    // The site goes away; the program finds out at its next request to it (who the user is, here;
    // answered from the cache).
    shell.jira().stop();
    EXPECT_TRUE(page->call("get_current_user").value_or(Json()).value("ok", false));
    EXPECT_TRUE(page->until("document.querySelector('[data-testid=\"offline-pill\"]')")) << page->text();
    ASSERT_TRUE(page->click("document.querySelector('[data-testid=\"tracker-action\"]')"));
    ASSERT_TRUE(page->until("document.querySelector('[data-testid=\"tracker-action\"]')?.dataset.state === 'start'"));
    EXPECT_TRUE(page->until("document.querySelector('[data-testid=\"offline-pill\"]')?.textContent.includes('1 pending')"))
        << page->text();
    shell.screenshots("offline");

    ASSERT_TRUE(shell.jira().start());
    // The connectivity loop finds the site again within its probe period and sends the queue.
    EXPECT_TRUE(page->until("!document.querySelector('[data-testid=\"offline-pill\"]')", 45s)) << page->text();
    auto drained = [&] {
        auto summary = page->call("get_pending_writes_summary");
        return summary && (*summary)["value"].value("count", -1) == 0;
    };
    EXPECT_TRUE(eventually(drained, 30s)) << page->call("get_pending_writes_summary").value_or(Json()).dump();
    auto booked = shell.new_worklogs();
    ASSERT_EQ(booked.size(), 1u) << Json(booked).dump();
    EXPECT_GE(booked[0].value("timeSpentSeconds", 0), 60);
    shell.screenshots("back-online");

    EXPECT_EQ(shell.page_errors(), std::vector<std::string> {}) << dump(shell.page_errors());
}

// The browser extension: the tickets it reports (from an extension's origin) are listed in the
// popover; its /start-timer starts one and the main window shows it running.
TEST(RealShell, BrowserExtension)
{
    RealShell shell("extension");
    ASSERT_TRUE(shell.ready());
    auto* page = shell.launch();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(shell.sign_in()) << page->text();
    ASSERT_TRUE(shell.wait_indexed("WEB-9"));
    auto item = shell.tray_item();
    ASSERT_TRUE(item);

    httplib::Client extension("127.0.0.1", shell.loopback_port());
    httplib::Headers const origin { { "Origin", "chrome-extension://abcdefghijklmnopabcdefghijklmnop" } };
    auto reported = extension.Post("/visible-tickets", origin,
        R"({"tickets":[{"issueKey":"WEB-8","issueSummary":"Synonym list for product search"},)"
        R"({"issueKey":"WEB-9","issueSummary":"Typo tolerance"}],)"
        R"("activeIssue":{"issueKey":"WEB-8","issueSummary":"Synonym list for product search"}})",
        "application/json");
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->status, 200) << reported->body;

    // The popover, from the tray's menu, lists both.
    auto layout = shell.tray().wait_for_menu(
        *item, [](MenuLayout const& menu) { return menu.find("Show Popover"); }, 10s);
    ASSERT_TRUE(layout && layout->find("Show Popover"));
    ASSERT_TRUE(shell.tray().click(*item, layout->find("Show Popover")->id));
    ASSERT_TRUE(page->to_window("Velmora Popover"));
    EXPECT_TRUE(page->until("document.body.innerText.includes('WEB-8') && document.body.innerText.includes('WEB-9')"
                            " && document.body.innerText.includes('Typo tolerance')"))
        << page->text();
    shell.screenshots("popover-lists");

    auto started = extension.Post("/start-timer", origin, R"({"issueKey":"WEB-9"})", "application/json");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, 200) << started->body;
    auto state = extension.Get("/timer-state", origin);
    ASSERT_TRUE(state);
    auto timer = Json::parse(state->body, nullptr, false);
    EXPECT_EQ(timer.value("isRunning", false), true) << state->body;
    EXPECT_EQ(timer.value("issueKey", ""), "WEB-9") << state->body;
    EXPECT_TRUE(page->until("document.querySelector('[data-testid=\"timer-card\"]')?.dataset.state === 'running'"
                            " && document.querySelector('[data-testid=\"timer-card\"]').textContent.includes('WEB-9')"))
        << page->text();
    shell.screenshots("popover-running");

    ASSERT_TRUE(page->to_window("Velmora"));
    EXPECT_TRUE(page->until("document.querySelector('[data-testid=\"tracker-bar\"]')?.textContent.includes('WEB-9')"
                            " && document.querySelector('[data-testid=\"elapsed\"]')"))
        << page->text();
    shell.screenshots("main-follows");

    EXPECT_EQ(shell.page_errors(), std::vector<std::string> {}) << dump(shell.page_errors());
}

// The account's running-timer row (one per user), or null when there is none.
Json mirror_row(RealShell& shell)
{
    auto rows = shell.hosted().rows("active_timer");
    return rows.empty() ? Json() : rows[0];
}

// The ways the program ends: a termination from outside keeps the running timer stored, and the
// next start shows it running on from its first start; Quit in the tray's menu then books it (sent
// to the site at once, or queued in the store for the next start). The account's running-timer row
// still shows the run when the program ends before it is written (here the service refuses it):
// the next start does not start that run again but writes the row stopped, and the site holds
// exactly one worklog of it. A stop from the tray's menu while the program runs writes the row
// stopped at once, and so does a Quit while the service is reachable.
TEST(RealShell, Exit)
{
    RealShell shell("exit");
    ASSERT_TRUE(shell.ready());
    auto* page = shell.launch();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(shell.sign_in()) << page->text();
    ASSERT_TRUE(shell.wait_indexed("MOB-6"));
    ASSERT_TRUE(shell.start_from_tracker("MOB-6", 2)) << page->text();
    auto before = page->call("get_timer_state").value_or(Json());
    ASSERT_EQ(before["value"].value("issueKey", ""), "MOB-6") << before.dump();
    std::string const issue_id = before["value"].value("issueId", "");
    shell.screenshots("running");

    int pid = shell.program_pid();
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(DriverHarness::wait_gone(pid, 30s));
    {
        auto db = cache::open_db(shell.store_file());
        ASSERT_TRUE(db.has_value());
        auto stored = cache::load_active_timer(*db.value());
        ASSERT_TRUE(stored.has_value() && stored.value());
        EXPECT_EQ(Json(stored.value()->started_at), before["value"]["startedAt"]);
    }

    page = shell.launch();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->until("document.querySelector('[data-testid=\"main-shell\"]')"
                            " && document.querySelector('[data-testid=\"tracker-bar\"]')?.textContent.includes('MOB-6')"
                            " && document.querySelector('[data-testid=\"elapsed\"]')",
        30s))
        << page->text();
    auto after = page->call("get_timer_state").value_or(Json());
    EXPECT_EQ(after["value"]["startedAt"], before["value"]["startedAt"]) << after.dump();
    auto item = shell.tray_item();
    ASSERT_TRUE(item);
    std::string last;
    EXPECT_TRUE(shell.tray().wait_for_property(
        *item, "XAyatanaLabel",
        [](std::string const& label) { return std::regex_search(label, std::regex("MOB-6 \u00B7 00:0[1-4]")); }, 5s, &last))
        << last;
    shell.screenshots("restored");

    // The row the tracker wrote shows the run.
    EXPECT_TRUE(eventually([&] { return mirror_row(shell).value("is_running", false); }, 10s)) << mirror_row(shell).dump();
    ASSERT_TRUE(shell.hosted().fail({ { "method", "POST" }, { "path", "/rest/v1/active_timer" }, { "status", 503 },
        { "times", 1000 } }));

    pid = shell.program_pid();
    auto layout = shell.tray().wait_for_menu(
        *item, [](MenuLayout const& menu) { return menu.find("Quit"); }, 10s);
    ASSERT_TRUE(layout && layout->find("Quit"));
    ASSERT_TRUE(shell.tray().click(*item, layout->find("Quit")->id));
    ASSERT_TRUE(DriverHarness::wait_gone(pid, 30s));

    // Booked: on the site, or in the store's queue (waiting, or sent as the program ended, its
    // answer not recorded: the next start looks for it on the site before sending it again).
    auto on_site = worklogs_on(shell, issue_id);
    auto db = cache::open_db(shell.store_file());
    ASSERT_TRUE(db.has_value());
    auto timer = cache::load_active_timer(*db.value());
    ASSERT_TRUE(timer.has_value());
    EXPECT_FALSE(timer.value());
    auto pending = cache::pending_summary(*db.value());
    ASSERT_TRUE(pending.has_value());
    EXPECT_LE(on_site.size(), 1u) << Json(on_site).dump();
    EXPECT_LE(pending.value().pending, 1);
    EXPECT_TRUE(on_site.size() == 1 || pending.value().pending == 1) << Json(on_site).dump();
    for (auto const& worklog : on_site)
        EXPECT_GE(worklog.value("timeSpentSeconds", 0), 60);

    // The row still shows the run: the program ended before it could be written.
    EXPECT_TRUE(mirror_row(shell).value("is_running", false)) << mirror_row(shell).dump();
    ASSERT_TRUE(shell.hosted().clear_faults());

    page = shell.launch();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->until("document.querySelector('[data-testid=\"main-shell\"]')", 30s)) << page->text();
    // The page reads the row, finds its run booked here, and writes it stopped instead of starting it.
    EXPECT_TRUE(eventually([&] { return mirror_row(shell).value("is_running", true) == false; }, 30s))
        << mirror_row(shell).dump();
    auto restarted = page->call("get_timer_state").value_or(Json());
    EXPECT_EQ(restarted["value"].value("isRunning", true), false) << restarted.dump();
    item = shell.tray_item();
    ASSERT_TRUE(item);
    EXPECT_TRUE(shell.tray().wait_for_property(*item, "XAyatanaLabel", "  --:--", 5s, &last)) << last;
    // Booked once: on the site, or still in the queue (a create sent as the program ended waits a
    // while before the queue looks for it on the site, so it is not posted twice).
    auto booked = [&](std::size_t runs) {
        auto summary = page->call("get_pending_writes_summary");
        auto pending = summary ? (*summary)["value"].value("count", -1) : -1;
        return pending >= 0 && worklogs_on(shell, issue_id).size() + static_cast<std::size_t>(pending) == runs;
    };
    auto bookings = [&] {
        return Json(worklogs_on(shell, issue_id)).dump() + " pending "
            + page->call("get_pending_writes_summary").value_or(Json()).dump();
    };
    EXPECT_TRUE(eventually([&] { return booked(1); }, 30s)) << bookings();
    EXPECT_LE(worklogs_on(shell, issue_id).size(), 1u) << bookings();
    shell.screenshots("quit-and-start-again");

    // A run stopped from the tray's menu while the program runs: the row is written stopped at once.
    ASSERT_TRUE(shell.start_from_tracker("MOB-6", 2)) << page->text();
    EXPECT_TRUE(eventually([&] { return mirror_row(shell).value("is_running", false); }, 10s)) << mirror_row(shell).dump();
    layout = shell.tray().wait_for_menu(
        *item, [](MenuLayout const& menu) {
            auto const* stop = menu.find("Stop timer");
            return stop && stop->enabled;
        },
        10s);
    ASSERT_TRUE(layout && layout->find("Stop timer"));
    ASSERT_TRUE(shell.tray().click(*item, layout->find("Stop timer")->id));
    EXPECT_TRUE(eventually([&] { return mirror_row(shell).value("is_running", true) == false; }, 10s))
        << mirror_row(shell).dump();
    EXPECT_TRUE(eventually([&] { return booked(2); }, 30s)) << bookings();
    EXPECT_LE(worklogs_on(shell, issue_id).size(), 2u) << bookings();
    EXPECT_EQ(page->call("get_timer_state").value_or(Json())["value"].value("isRunning", true), false);

    // Quit with the service reachable: the row is written stopped before the program ends, so the
    // user's other machines drop the run at once.
    ASSERT_TRUE(shell.start_from_tracker("MOB-6", 2)) << page->text();
    EXPECT_TRUE(eventually([&] { return mirror_row(shell).value("is_running", false); }, 10s)) << mirror_row(shell).dump();
    pid = shell.program_pid();
    layout = shell.tray().wait_for_menu(
        *item, [](MenuLayout const& menu) { return menu.find("Quit"); }, 10s);
    ASSERT_TRUE(layout && layout->find("Quit"));
    ASSERT_TRUE(shell.tray().click(*item, layout->find("Quit")->id));
    ASSERT_TRUE(DriverHarness::wait_gone(pid, 30s));
    EXPECT_EQ(mirror_row(shell).value("is_running", true), false) << mirror_row(shell).dump();

    EXPECT_EQ(shell.page_errors(), std::vector<std::string> {}) << dump(shell.page_errors());
}

// The reports export, clicked through the reports screen, lands in the download folder as a
// workbook another program reads: its "Details" sheet holds the period's worklogs.
TEST(RealShell, Export)
{
    RealShell shell("export");
    ASSERT_TRUE(shell.ready());
    auto* page = shell.launch();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(shell.sign_in()) << page->text();
    ASSERT_TRUE(shell.show_view("Reports"));
    std::string const button = by_text("[data-testid=\"view-reports\"] button", "Export XLSX");
    ASSERT_TRUE(page->until(button + " && !" + button + ".disabled", 30s)) << page->text();
    shell.screenshots("reports");
    ASSERT_TRUE(page->click(button));
    EXPECT_TRUE(page->until("document.body.innerText.includes('Export downloaded')")) << page->text();
    shell.screenshots("exported");

    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(shell.downloads()))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".xlsx");

    // Read with Python's own zip reader and XML parser: the sheets' names and the text of every cell
    // of the first sheet, shared strings resolved.
    std::string const reader = R"(
import json, sys, zipfile, xml.etree.ElementTree as T
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
book = zipfile.ZipFile(sys.argv[1])
names = [s.get('name') for s in T.fromstring(book.read('xl/workbook.xml')).iter('{%s}sheet' % ns['m'])]
shared = []
if 'xl/sharedStrings.xml' in book.namelist():
    shared = [''.join(t.text or '' for t in si.iter('{%s}t' % ns['m'])) for si in T.fromstring(book.read('xl/sharedStrings.xml')).findall('m:si', ns)]
rows = []
for row in T.fromstring(book.read('xl/worksheets/sheet1.xml')).iter('{%s}row' % ns['m']):
    cells = []
    for c in row.findall('m:c', ns):
        v = c.find('m:v', ns)
        t = c.find('m:is/m:t', ns)
        text = t.text if t is not None else (v.text if v is not None else '')
        if c.get('t') == 's':
            text = shared[int(text)]
        cells.append(text)
    rows.append(cells)
print(json.dumps({'sheets': names, 'rows': rows}))
)";
    std::string out;
    ASSERT_EQ(run_command({ "python3", "-c", reader, files[0].string() }, &out), 0) << out;
    auto book = Json::parse(out, nullptr, false);
    ASSERT_FALSE(book.is_discarded()) << out;
    EXPECT_EQ(book["sheets"], Json::array({ "Details" }));
    ASSERT_GE(book["rows"].size(), 2u) << out;
    // Every data row names one of the demo site's issues.
    std::regex const key("^(WEB|MOB|OPS)-[0-9]+: ");
    for (std::size_t i = 1; i < book["rows"].size(); ++i) {
        bool named = false;
        for (auto const& cell : book["rows"][i])
            named = named || std::regex_search(cell.get<std::string>(), key);
        EXPECT_TRUE(named) << book["rows"][i].dump();
    }

    EXPECT_EQ(shell.page_errors(), std::vector<std::string> {}) << dump(shell.page_errors());
}

// A Saturday of this month (weekends hold no demo worklogs), as "YYYY-MM-DD", and its local time at
// `hour`:`minute` in ms.
struct WeekendDay {
    std::string key;
    std::int64_t at(int hour, int minute) const
    {
        std::tm local = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = 0;
        local.tm_isdst = -1;
        return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
    }
    std::tm day {};
};

WeekendDay saturday_of_this_month()
{
    std::time_t now = std::time(nullptr);
    WeekendDay found;
    localtime_r(&now, &found.day);
    found.day.tm_mday = 1;
    found.day.tm_hour = 12;
    found.day.tm_isdst = -1;
    std::mktime(&found.day);
    found.day.tm_mday += (6 - found.day.tm_wday + 7) % 7;
    std::mktime(&found.day);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &found.day);
    found.key = text;
    return found;
}

// The window's size and place, as WebDriver sets them.
bool set_window_rect(Page& page, Json const& rect)
{
    auto done = page.driver().request("POST", "/session/" + page.session() + "/window/rect", rect);
    return done && done->is_object() && !done->contains("error");
}

// The mouse moved over an element, `across` of its width from its left edge and `down` pixels from
// its top, and pressed and released there when `press` (WebDriver's actions, as a user's mouse).
bool mouse_at(Page& page, std::string const& expression, double across, double down, bool press)
{
    auto id = page.element(expression);
    auto box = page.run("const r = (" + expression + ").getBoundingClientRect(); done([r.width, r.height])");
    if (!id || !box || !box->is_array() || box->size() != 2)
        return false;
    double width = (*box)[0].get<double>(), height = (*box)[1].get<double>();
    // WebDriver counts the offset from the element's centre.
    Json origin = Json::object();
    origin["element-6066-11e4-a52e-4f735466cecf"] = *id;
    Json steps = Json::array();
    steps.push_back(Json { { "type", "pointerMove" }, { "duration", 0 }, { "origin", origin },
        { "x", static_cast<int>(std::lround((across - 0.5) * width)) }, { "y", static_cast<int>(std::lround(down - height / 2)) } });
    if (press) {
        steps.push_back(Json { { "type", "pointerDown" }, { "button", 0 } });
        steps.push_back(Json { { "type", "pointerUp" }, { "button", 0 } });
    }
    Json mouse { { "type", "pointer" }, { "id", "mouse" }, { "parameters", Json { { "pointerType", "mouse" } } }, { "actions", steps } };
    auto done = page.driver().request("POST", "/session/" + page.session() + "/actions", Json { { "actions", Json::array({ mouse }) } });
    return done && done->is_null();
}

// Fill gap: the form opened from the calendar's day drawer ("Fill gap" by a gap between two
// worklogs) and from a gap of the time log's day timeline, each twice: it shows the gap's
// times while its panel slides in, its ticket field's list opens once the panel is in place and
// filters as the user types, the window is resized and moved under the open form, and the form
// closes. The list once opened while the panel was still outside the window and was shown again by
// its floating layer inside the browser's resize notifications ("ResizeObserver loop completed
// with undelivered notifications" on the console).
TEST(RealShell, FillGap)
{
    RealShell shell("fill-gap");
    ASSERT_TRUE(shell.ready());
    auto* page = shell.launch();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(shell.sign_in()) << page->text();
    ASSERT_TRUE(shell.wait_indexed("OPS-2"));
    auto found = page->call("search_issues_cache", { { "query", "OPS-2" } });
    ASSERT_TRUE(found && found->value("ok", false)) << (found ? found->dump() : "no answer");
    std::string issue_id;
    for (auto const& issue : (*found)["value"]) {
        if (issue.value("issueKey", "") == "OPS-2")
            issue_id = issue.value("issueId", "");
    }
    ASSERT_FALSE(issue_id.empty()) << found->dump();

    // 09:00-10:00 and 10:30-11:00: the half hour between them is a gap.
    auto day = saturday_of_this_month();
    for (auto const& [start, minutes] : { std::pair { day.at(9, 0), 60 }, std::pair { day.at(10, 30), 30 } }) {
        auto booked = page->call("create_worklog", { { "issueId", issue_id }, { "startedAtMs", start }, { "durationSec", minutes * 60 }, { "comment", nullptr } });
        ASSERT_TRUE(booked && booked->value("ok", false)) << (booked ? booked->dump() : "no answer");
    }

    std::string const panel = "document.querySelector('[data-testid=\"drawer-fill-gap\"]')";
    std::string const form = panel + "?.querySelector('[data-testid=\"add-entry-form\"]')";
    // The ticket field's list, while shown (it stays in the page, not displayed, while closed).
    std::string const list = "[...document.querySelectorAll('.mantine-Combobox-dropdown')].find((e) => getComputedStyle(e).display !== 'none')";
    auto fill_gap = [&](std::string const& path, auto open, std::string const& start, std::string const& end) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(path + ", round " + std::to_string(round));
            ASSERT_TRUE(open());
            ASSERT_TRUE(page->until(form + "?.querySelector('input[aria-label=\"Start time\"]')?.value === '" + start + "' && " + form
                + ".querySelector('input[aria-label=\"End time\"]').value === '" + end + "'"))
                << page->text();
            // The panel in place, its ticket field focused with the list open.
            ASSERT_TRUE(page->until(panel + ".dataset.inPlace === 'true' && " + list + " && document.activeElement === " + form
                + ".querySelector('[data-testid=\"ticket-input\"]')"))
                << page->text();
            ASSERT_TRUE(page->type(form + ".querySelector('[data-testid=\"ticket-input\"]')", "OPS"));
            ASSERT_TRUE(page->until(by_text(".ticket-option", "OPS-2"))) << page->text();
            if (round == 0)
                shell.screenshots("form-from-" + path);

            // The window resized and moved under the open form, then back.
            ASSERT_TRUE(set_window_rect(*page, { { "width", 960 }, { "height", 640 } }));
            ASSERT_TRUE(page->until("window.innerWidth <= 960"));
            ASSERT_TRUE(set_window_rect(*page, { { "x", 40 }, { "y", 30 } }));
            ASSERT_TRUE(set_window_rect(*page, { { "width", 1200 }, { "height", 800 } }));
            ASSERT_TRUE(page->until("window.innerWidth > 960 && " + form + " && " + list));

            ASSERT_TRUE(page->click(form + ".querySelector('button[aria-label=\"Close\"]')"));
            ASSERT_TRUE(page->until(panel + ".dataset.open === 'false' && !" + form)) << page->text();
        }
    };

    ASSERT_TRUE(shell.show_view("Calendar"));
    std::string const card = "document.querySelector('[data-day-card=\"" + day.key + "\"]')";
    ASSERT_TRUE(page->until(card + "?.querySelector('[data-testid=\"day-hours\"]')?.textContent === '1.5h'")) << page->text();
    ASSERT_TRUE(page->click(card));
    std::string const marker = "document.querySelector('[data-testid=\"day-detail-drawer\"][data-open=\"true\"] [data-testid=\"gap-marker\"]')";
    ASSERT_TRUE(page->until(marker + "?.textContent.includes('10:00 \u2192 10:30')")) << page->text();
    fill_gap(
        "day-drawer", [&] { return page->click(by_text("[data-testid=\"gap-marker\"] button", "Fill gap")); }, "10:00", "10:30");

    // The time log opens on today; the demo's days start at 09:00, so 06:00-07:00 is free on the
    // timeline whatever the hour.
    ASSERT_TRUE(shell.show_view("Time Log"));
    std::string const timeline = "document.querySelector('[data-view=\"timelog\"] [data-testid=\"day-timeline-canvas\"]')";
    ASSERT_TRUE(page->until(timeline + "?.getBoundingClientRect().width > 0")) << page->text();
    std::string const label = "document.querySelector('[data-view=\"timelog\"] [data-testid=\"day-timeline-label\"]')";
    // A click on the hour from 06:00, found along the bar by its label rather than computed from its span.
    auto click_six = [&] {
        for (double across = 0.0; across < 0.3; across += 0.01) {
            if (!mouse_at(*page, timeline, across, 20, false))
                return false;
            if (page->until(label + "?.textContent.startsWith('06:00 \u2013 07:00')", 300ms))
                return mouse_at(*page, timeline, across, 20, true);
        }
        return false;
    };
    fill_gap("timeline", click_six, "06:00", "07:00");

    EXPECT_EQ(shell.page_errors(), std::vector<std::string> {}) << dump(shell.page_errors());
}

// First run: an account made on the sign-in screens (its e-mailed code entered), Jira connected in
// the set-up wizard, the extension offer skipped, the issues indexed, and the main shell reached.
TEST(RealShell, FirstRun)
{
    RealShell shell("first-run");
    ASSERT_TRUE(shell.ready());
    auto* page = shell.launch();
    ASSERT_NE(page, nullptr);
    std::string const step = "document.querySelector('[data-testid=\"sign-in-screen\"]')?.dataset.step === ";
    ASSERT_TRUE(page->until(step + "'login'", 30s)) << page->text();
    shell.screenshots("sign-in");

    std::string const email = "new.user@kolvex.test";
    ASSERT_TRUE(page->click(by_text("button", "Create one")));
    ASSERT_TRUE(page->until(step + "'register'")) << page->text();
    ASSERT_TRUE(page->type("document.querySelector('[data-testid=\"sign-in-screen\"] input[type=\"email\"]')", email));
    ASSERT_TRUE(page->type("document.querySelector('[data-testid=\"sign-in-screen\"] input[type=\"tel\"]')", "+1 555 010 0199"));
    ASSERT_TRUE(page->type("document.querySelectorAll('[data-testid=\"sign-in-screen\"] input[type=\"password\"]')[0]", "first-run-pass-1"));
    ASSERT_TRUE(page->type("document.querySelectorAll('[data-testid=\"sign-in-screen\"] input[type=\"password\"]')[1]", "first-run-pass-1"));
    ASSERT_TRUE(page->click("document.querySelector('[data-testid=\"sign-in-screen\"] input[type=\"checkbox\"]')"));
    shell.screenshots("register");
    std::string const create = by_text("button", "Create account");
    ASSERT_TRUE(page->until(create + " && !" + create + ".disabled")) << page->text();
    ASSERT_TRUE(page->click(create));
    ASSERT_TRUE(page->until(step + "'verify'")) << page->text();
    auto codes = shell.hosted().codes(email);
    ASSERT_FALSE(codes.empty());
    ASSERT_TRUE(page->type("document.querySelector('input[aria-label=\"Code\"]')", codes.back()));
    shell.screenshots("verify");
    std::string const verify = by_text("button", "Verify");
    ASSERT_TRUE(page->until(verify + " && !" + verify + ".disabled")) << page->text();
    ASSERT_TRUE(page->click(verify));

    // Signed in without a Jira connection: the wizard asks for one.
    std::string const wizard = "document.querySelector('[data-testid=\"setup-wizard\"]')?.dataset.step === ";
    ASSERT_TRUE(page->until(wizard + "'credentials-type'", 30s)) << page->text();
    shell.screenshots("provider");
    ASSERT_TRUE(page->click("document.querySelector('[data-testid=\"setup-wizard\"] [aria-label=\"Atlassian\"]')"));
    ASSERT_TRUE(page->until(wizard + "'credentials'")) << page->text();
    std::string const step_form = "[data-testid=\"credentials-step\"] ";
    // The e-mail field may start with the account's address; leaving it puts a guess of the site's
    // address into the next field, which is replaced by the fake site's.
    std::string const email_field = "document.querySelector('" + step_form + "input[type=\"email\"]')";
    if (page->run("done(" + email_field + ".value !== '')") == Json(true)) {
        ASSERT_TRUE(page->clear(email_field));
    }
    ASSERT_TRUE(page->type(email_field, demo_email));
    std::string const site = "[...document.querySelectorAll('" + step_form + "input')].find((e) => "
                                                                             "document.querySelector('label[for=\"' + e.id + '\"]')?.textContent.includes('Base URL'))";
    ASSERT_TRUE(page->click(site));
    ASSERT_TRUE(page->until(site + ".value.startsWith('https://')")) << page->text();
    ASSERT_TRUE(page->clear(site));
    ASSERT_TRUE(page->type(site, shell.jira().url()));
    ASSERT_TRUE(page->until(site + ".value === " + Json(shell.jira().url()).dump()));
    ASSERT_TRUE(page->type("document.querySelector('" + step_form + "input[type=\"password\"]')", "demo-jira-token"));
    shell.screenshots("credentials");
    ASSERT_TRUE(page->click(by_text(step_form + "button", "Connect")));

    // The site's user is shown for confirmation; then the extension offer, the indexing, the shell.
    ASSERT_TRUE(page->until(wizard + "'confirm'", 30s)) << page->text();
    EXPECT_TRUE(page->until("document.querySelector('[data-testid=\"confirm-step\"]').textContent.includes('Dana Demo')")) << page->text();
    shell.screenshots("confirm");
    ASSERT_TRUE(page->click(by_text("[data-testid=\"confirm-step\"] button", "Proceed")));
    ASSERT_TRUE(shell.pass_wizard()) << page->text();
    ASSERT_TRUE(shell.wait_indexed("OPS-2"));
    auto seconds = seconds_on(shell.jira().worklogs(), today());
    EXPECT_TRUE(page->until("document.querySelector('[data-testid=\"timelog-total\"]')?.textContent === '" + duration_text(seconds) + "'", 30s))
        << duration_text(seconds) << "\n"
        << page->text();
    shell.screenshots("shell");

    EXPECT_EQ(shell.page_errors(), std::vector<std::string> {}) << dump(shell.page_errors());
}

// The application menu with the mouse: the title bar's menu button pops up the program's native
// menu; its About item opens the page's About dialog, and its update check says how it went (this
// build has no update server: that it failed).
TEST(RealShell, ApplicationMenu)
{
    RealShell shell("app-menu");
    ASSERT_TRUE(shell.ready());
    auto* page = shell.launch();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(shell.sign_in()) << page->text();

    ASSERT_TRUE(shell.open_app_menu());
    ASSERT_TRUE(shell.click_menu_item("Kolvex"));
    ASSERT_TRUE(shell.menu_shows("About Kolvex"));
    shell.screenshots("menu");
    ASSERT_TRUE(shell.click_menu_item("About Kolvex"));
    std::string const about = "document.querySelector('[data-testid=\"holiday-credit\"]')";
    EXPECT_TRUE(page->until(about + " && document.body.innerText.includes('Version 1.0.9')")) << page->text();
    shell.screenshots("about");
    // Closed with Escape, as a user closes it.
    ASSERT_TRUE(page->type("document.activeElement", "\xEE\x80\x8C"));
    ASSERT_TRUE(page->until("!" + about)) << page->text();

    ASSERT_TRUE(shell.open_app_menu());
    ASSERT_TRUE(shell.click_menu_item("Kolvex"));
    ASSERT_TRUE(shell.click_menu_item("Check for Updates..."));
    EXPECT_TRUE(page->until("document.body.innerText.includes('Update check failed')")) << page->text();
    shell.screenshots("update-check");

    EXPECT_EQ(shell.page_errors(), std::vector<std::string> {}) << dump(shell.page_errors());
}

// The popover shown, hidden and shown again ten times: from the tray menu's item and the middle
// click, hidden by the other of them or by the main window taking the focus ("Open app"). It shows
// each time and keeps the keyboard until it hides. The pointer rests where the popover drops: on a
// display without a window manager X lends the keyboard to the window under the pointer once a
// focused window hides, and the popover appears under it.
void show_and_hide_the_popover(char const* scenario, bool window_manager)
{
    std::optional<ChildProcess> manager = window_manager ? start_window_manager() : std::nullopt;
    ASSERT_EQ(manager.has_value(), window_manager);
    RealShell shell(scenario);
    ASSERT_TRUE(shell.ready());
    auto* page = shell.launch();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(shell.sign_in()) << page->text();
    auto item = shell.tray_item();
    ASSERT_TRUE(item);
    // An item of the tray's menu, chosen as the host shows it now (the menu is rebuilt as the
    // program goes, with new ids).
    auto choose = [&](std::string const& label) {
        auto menu = shell.tray().wait_for_menu(
            *item, [&](MenuLayout const& layout) { return layout.find(label) != nullptr; }, 10s);
        return menu && menu->find(label) && shell.tray().click(*item, menu->find(label)->id);
    };

    std::string const display = DesktopSession::get()->display();
    // The middle of the screen, inside the main window and where the popover drops from it.
    ASSERT_TRUE(x11_move_pointer(display, 640, 400));
    auto popover_window = [&] { return x11_find_window(display, "Kolvex Popover"); };
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(round % 2 == 0 ? choose("Show Popover") : shell.tray().secondary_activate(*item));
        // Shown with the keyboard, and still so once the program has answered a later call.
        std::optional<unsigned long> shown;
        ASSERT_TRUE(eventually([&] { return (shown = popover_window()) && x11_has_focus(display, *shown) == true; }, 10s))
            << (shown ? "shown without the keyboard" : "not shown");
        EXPECT_TRUE(page->call("get_timer_state").value_or(Json()).value("ok", false));
        EXPECT_EQ(x11_is_viewable(display, *shown), std::optional<bool>(true));
        EXPECT_EQ(x11_has_focus(display, *shown), std::optional<bool>(true));
        if (round == 0)
            shell.screenshots("shown");
        switch (round % 3) {
        case 0:
            ASSERT_TRUE(shell.tray().secondary_activate(*item));
            break;
        case 1:
            ASSERT_TRUE(choose("Show Popover"));
            break;
        default:
            ASSERT_TRUE(choose("Open app"));
            break;
        }
        ASSERT_TRUE(eventually([&] { return !popover_window(); }, 10s));
        // A tray click within the debounce's time of a hide by focus loss counts as the click that
        // took the focus; the user's next click comes later.
        if (round % 3 == 2)
            std::this_thread::sleep_for(popover::ToggleDebounce::window + 100ms);
    }

    EXPECT_EQ(shell.page_errors(), std::vector<std::string> {}) << dump(shell.page_errors());
}

TEST(RealShell, PopoverAgainAndAgain)
{
    show_and_hide_the_popover("popover", false);
}

TEST(RealShell, PopoverAgainAndAgainUnderAWindowManager)
{
    show_and_hide_the_popover("popover-wm", true);
}

}
}
