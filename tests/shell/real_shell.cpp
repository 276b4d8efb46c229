#include "real_shell.hpp"

#include "x11_probe.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <thread>

namespace kolvex::test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path const source_dir = KOLVEX_SOURCE_DIR;
fs::path const artifacts = fs::path(KOLVEX_ARTIFACTS_DIR) / "real-shell";

// Waits for a line holding `marker` in the process's output and answers the rest of that line.
std::optional<std::string> line_after(ChildProcess& process, std::string const& marker, std::chrono::milliseconds timeout)
{
    // Covers a process that ends or stays silent as well as one that is slow: without the marker
    // in time there is no answer.
    if (!process.wait_for_line(marker, timeout))
        return std::nullopt;
    auto const& text = process.stderr_text();
    // Takes the first occurrence in all the text so far, so a marker printed twice gives the rest
    // of the earlier line.
    auto at = text.find(marker) + marker.size();
    auto end = text.find('\n', at);
    // A line still being written has no end yet; answering its beginning could hand out half an
    // address.
    if (end == std::string::npos)
        return std::nullopt;
    return text.substr(at, end - at);
}

// The process that owns a bus name now; -1 when none does.
int bus_name_owner(std::string const& name)
{
    std::string answer;
    // The bus answers in the form (uint32 4321,), from which the digits are taken. An unowned name
    // gives an error text without that pattern, hence -1.
    run_command({ "gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                    "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name },
        &answer);
    std::smatch match;
    return std::regex_search(answer, match, std::regex("uint32 ([0-9]+)")) ? std::stoi(match[1]) : -1;
}

std::string local_hhmm(std::time_t at)
{
    // Uses the zone the RealShell constructor sets, which the program inherits, so a time typed
    // into a page means the same to both. The result, such as 09:05, is five characters and fits
    // the buffer with its end mark.
    std::tm local {};
    localtime_r(&at, &local);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

}

int run_node(std::vector<std::string> const& args, std::string* output)
{
    // The interpreter comes first and the script is the first of args; the answer is the exit
    // status, which callers compare with 0.
    std::vector<std::string> argv { KOLVEX_NODE };
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, output);
}

bool FakeJiraSite::start()
{
    auto program = fs::path(KOLVEX_FAKE_JIRA);
    // Cleared first, so that a failed spawn leaves no process behind and is seen by the check
    // below.
    m_process.reset();
    if (auto process = ChildProcess::spawn({ program.string(), std::to_string(m_port), m_seed.string() }, {}, true))
        m_process.emplace(std::move(*process));
    if (!m_process)
        return false;
    auto url = line_after(*m_process, "fake-jira listening on ", 15s);
    if (!url) {
        ADD_FAILURE() << "fake-jira did not start: " << m_process->stderr_text();
        return false;
    }
    m_url = *url;
    m_port = std::stoi(m_url.substr(m_url.rfind(':') + 1));
    return true;
}

void FakeJiraSite::stop()
{
    if (!m_process)
        return;
    // Asks the server to end and gives it ten seconds before the handle is dropped. Calling this
    // when nothing runs does nothing, so the destructor of RealShell may call it after a scenario
    // has stopped the server itself.
    kill(m_process->pid(), SIGTERM);
    m_process->wait_exit(10s);
    m_process.reset();
}

Json FakeJiraSite::worklogs() const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(5s);
    auto answer = client.Get("/_fake/worklogs");
    // An unreachable server looks the same as one without worklogs: both give an empty array.
    if (!answer || answer->status != 200)
        return Json::array();
    return Json::parse(answer->body, nullptr, false);
}

bool FakeHostedService::start(fs::path const& seed)
{
    // Port 0 lets the system choose a free one; the address is learnt from the line the server
    // prints once it listens.
    std::vector<std::string> argv { KOLVEX_NODE, (source_dir / "ui/tools/fake-hosted/cli.mjs").string(), "--port", "0",
        "--seed", seed.string() };
    if (auto process = ChildProcess::spawn(argv, {}, true))
        m_process.emplace(std::move(*process));
    if (!m_process)
        return false;
    auto line = line_after(*m_process, "fake-hosted listening on ", 20s);
    std::smatch match;
    if (!line || !std::regex_search(*line, match, std::regex("^(\\S+) anon-key (\\S+)"))) {
        ADD_FAILURE() << "fake-hosted did not start: " << m_process->stderr_text();
        return false;
    }
    m_url = match[1];
    m_key = match[2];
    return true;
}

std::vector<std::string> FakeHostedService::codes(std::string const& email) const
{
    httplib::Client client(m_url);
    client.set_read_timeout(5s);
    std::vector<std::string> found;
    auto answer = client.Get("/__admin/codes", httplib::Params { { "email", email } }, httplib::Headers {});
    if (!answer || answer->status != 200)
        return found;
    // Codes keep the order of the service's answer, and an entry without a code is kept as an
    // empty string, so positions still match.
    for (auto const& code : Json::parse(answer->body, nullptr, false))
        found.push_back(code.value("code", ""));
    return found;
}

Json FakeHostedService::rows(std::string const& table) const
{
    httplib::Client client(m_url);
    client.set_read_timeout(5s);
    auto answer = client.Get("/__admin/rows/" + table);
    if (!answer || answer->status != 200)
        return Json::array();
    auto rows = Json::parse(answer->body, nullptr, false);
    // Callers can iterate the result in every case, since an unreadable or differently shaped
    // answer becomes an empty array.
    return rows.is_array() ? rows : Json::array();
}

bool FakeHostedService::fail(Json const& fault) const
{
    httplib::Client client(m_url);
    client.set_read_timeout(5s);
    // The fault description is passed on unread, and only status 204 counts as accepted. Faults
    // are lifted with clear_faults.
    auto answer = client.Post("/__admin/fail", fault.dump(), "application/json");
    return answer && answer->status == 204;
}

bool FakeHostedService::clear_faults() const
{
    httplib::Client client(m_url);
    client.set_read_timeout(5s);
    auto answer = client.Post("/__admin/clear-faults", "", "application/json");
    return answer && answer->status == 204;
}

std::optional<Json> Page::run(std::string const& body)
{
    m_harness.output(); // read what the program wrote, so that its pipe never fills
    // The driver hands the script its completion callback as an argument, named done here. The
    // body must call it on every path, or the step ends only with the session's script time-out.
    // No value comes back when the driver has no answer.
    return driver().run(m_session, "const done = arguments[0]; " + body);
}

bool Page::until(std::string const& expression, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    // The condition is looked at least once, even with a time-out of zero.
    do {
        // Polled in the page in rounds shorter than the session's script time-out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A ten-second wait is split into rounds of about 4000, 4000 and 2000 ms. A deadline
        // already passed gives a negative rest, raised to 0, which means a single look.
        auto round = std::clamp<long long>(left, 0, 4000);
        // An expression that throws counts as not yet true, so callers may reach into elements
        // that do not exist until the page has drawn them.
        auto seen = run("const end = Date.now() + " + std::to_string(round)
            + "; const look = () => { let v = false; try { v = (" + expression
            + ") } catch (e) { v = false } if (v) done(true); else if (Date.now() >= end) done(false); else setTimeout(look, 50) }; look();");
        if (seen == Json(true))
            return true;
        // A round that answered false has already used up its time in the page. One without an
        // answer returned early, for example during a navigation, and would otherwise be repeated
        // in a tight loop.
        if (!seen)
            std::this_thread::sleep_for(100ms);
    } while (Clock::now() < deadline);
    return false;
}

std::optional<std::string> Page::element(std::string const& expression, std::chrono::milliseconds timeout)
{
    if (!until(expression, timeout))
        return std::nullopt;
    // The element is fetched by a second script after the wait, so it may be gone again by then;
    // the answer is null in that case and no id is returned.
    auto found = driver().request("POST", "/session/" + m_session + "/execute/sync",
        Json { { "script", "return (" + expression + ")" }, { "args", Json::array() } });
    if (!found || !found->is_object() || found->empty())
        return std::nullopt;
    // WebDriver describes an element as an object with one fixed key whose value is the id, so the
    // first value is taken without naming the key.
    return found->begin().value().get<std::string>();
}

bool Page::click(std::string const& expression)
{
    // An element still sliding or fading in may not take the click yet (another one is under the
    // pointer): tried again until it does.
    auto deadline = Clock::now() + 20s;
    std::optional<Json> done;
    do {
        // The element is looked up again on each attempt, because a redrawn page may have replaced
        // it and the old id would be stale. The wait gets only what remains of the shared
        // deadline.
        auto id = element(expression, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!id)
            return false;
        done = driver().request("POST", "/session/" + m_session + "/element/" + *id + "/click", Json::object());
        // WebDriver answers a successful click with null; an error comes as an object, which is
        // kept for the failure message.
        if (done && done->is_null())
            return true;
        std::this_thread::sleep_for(100ms);
    } while (Clock::now() < deadline);
    ADD_FAILURE() << "the click did not land: " << (done ? done->dump() : "no answer");
    return false;
}

bool Page::type(std::string const& expression, std::string const& text)
{
    auto id = element(expression);
    if (!id)
        return false;
    // Keys are added to what the field already holds, so text to be replaced must be selected or
    // cleared beforehand.
    auto done = driver().request("POST", "/session/" + m_session + "/element/" + *id + "/value", Json { { "text", text } });
    return done && done->is_null();
}

bool Page::clear(std::string const& expression)
{
    // Selected and deleted as a user does: the pages' fields hold their text in their own state,
    // which only input events change.
    if (!element(expression))
        return false;
    run("const f = (" + expression + "); f.focus(); f.select(); done(true)");
    // One Backspace (U+E003 in WebDriver) removes the whole selection. The wait then makes sure
    // the page has taken the change before the caller types on.
    return type(expression, "\xEE\x80\x83") && until("(" + expression + ").value === ''");
}

std::string Page::text()
{
    // Between two documents there may be no body; that reads as empty text, as does a missing
    // answer.
    auto body = run("done(document.body ? document.body.innerText : '')");
    return body && body->is_string() ? body->get<std::string>() : std::string();
}

std::optional<Json> Page::call(std::string const& cmd, Json const& args)
{
    return page_call(driver(), m_session, cmd, args);
}

std::string by_text(std::string const& css, std::string const& text)
{
    // Gives a script expression, not an element, to be passed to until, element or click. Dumping
    // both strings as JSON quotes them, so quotation marks inside a selector such as
    // [data-testid="x"] do not end the script's string. The first match in document order wins,
    // and without one the result is undefined, which until treats as not yet there.
    return "[...document.querySelectorAll(" + Json(css).dump() + ")].find((e) => e.textContent.includes(" + Json(text).dump() + "))";
}

RealShell::RealShell(std::string scenario)
    : m_scenario(std::move(scenario))
{
    // The scenarios start timers an hour back on today: every process here (this one, the seeds,
    // the fakes, the program) runs in a zone where it is day time now, so that never crosses midnight.
    std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    // Between 6 and 18 o'clock UTC the zone is UTC, otherwise twelve hours ahead: Etc/GMT-12 means
    // UTC+12, so 20:00 UTC becomes 08:00 and 03:00 becomes 15:00. The local hour is therefore
    // between 6 and 17 in both cases. It must be set before any child is started, as children
    // inherit it.
    setenv("TZ", utc.tm_hour >= 6 && utc.tm_hour < 18 ? "UTC" : "Etc/GMT-12", 1);
    tzset();
    auto* desktop = DesktopSession::get();
    // Each early return from here on leaves the scenario not ready; m_ready is set only at the
    // very end.
    if (!desktop)
        return;
    m_watcher = FakeSniWatcher::get();
    if (!m_watcher) {
        ADD_FAILURE() << "the tray watcher did not start";
        return;
    }
    m_home = desktop->home() / m_scenario;
    // Removes what an earlier run of the same scenario left, so that the program starts as on a
    // first use.
    fs::remove_all(m_home);
    for (auto const* dir : { ".local/share", ".config", ".cache", "Downloads" })
        fs::create_directories(m_home / dir);
    // Points the desktop's download folder into the scenario's home, where the test can find saved
    // files.
    std::ofstream(m_home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";

    // A keyring of the scenario's own, unlocked (the program keeps the account session and the Jira
    // token there): a scenario starts signed out whatever ran before it.
    fs::create_directories(m_home / "keyring/run");
    fs::permissions(m_home / "keyring/run", fs::perms::owner_all);
    std::ofstream(m_home / "keyring/password") << "kolvex-test";
    // The password file's path arrives as $0, so it needs no quoting inside the script. The exec
    // matters: the daemon takes over the shell's process id, which is the one compared with the
    // bus name's owner below.
    if (auto process = ChildProcess::spawn({ "sh", "-c", "exec gnome-keyring-daemon --foreground --unlock --components=secrets < \"$0\"",
                                               (m_home / "keyring/password").string() },
            { { "HOME", (m_home / "keyring").string() }, { "XDG_DATA_HOME", (m_home / "keyring").string() },
                { "XDG_RUNTIME_DIR", (m_home / "keyring/run").string() } }))
        m_keyring.emplace(std::move(*process));
    auto deadline = Clock::now() + 15s;
    // It is not enough that the name has an owner, since a keyring from an earlier scenario may
    // still hold it for a moment; the owner must be the process started here.
    while (m_keyring && bus_name_owner("org.freedesktop.secrets") != m_keyring->pid() && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    if (!m_keyring || bus_name_owner("org.freedesktop.secrets") != m_keyring->pid()) {
        ADD_FAILURE() << "the keyring did not start: " << (m_keyring ? m_keyring->stderr_text() : "");
        return;
    }
    fs::create_directories(artifacts);

    auto jira_seed = m_home / "jira-seed.json";
    if (run_node({ (source_dir / "ui/tools/demo/seed.mjs").string(), "jira", jira_seed.string() }) != 0) {
        ADD_FAILURE() << "cannot write the Jira seed";
        return;
    }
    // The order is fixed: the Jira server must be running before the hosted seed is written,
    // because that seed contains its address.
    m_jira.emplace(jira_seed);
    if (!m_jira->start())
        return;
    // Remembers what the seed brought along, so that new_worklogs can tell the scenario's own
    // entries apart.
    for (auto const& worklog : m_jira->worklogs())
        m_seeded_worklogs.insert(worklog.value("id", ""));
    auto hosted_seed = m_home / "hosted-seed.json";
    if (run_node({ (source_dir / "ui/tools/demo/seed.mjs").string(), "hosted", m_jira->url(), hosted_seed.string() }) != 0) {
        ADD_FAILURE() << "cannot write the hosted seed";
        return;
    }
    if (!m_hosted.start(hosted_seed))
        return;
    m_ready = true;
}

RealShell::~RealShell()
{
    // What the programs wrote (their log and the pages' console), beside the screenshots.
    if (m_harness)
        m_earlier_output += m_harness->output();
    if (!m_home.empty())
        std::ofstream(artifacts / (m_scenario + "-program.log")) << m_earlier_output;
    m_page.reset();
    m_harness.reset();
    if (m_jira)
        m_jira->stop();
}

Page* RealShell::launch()
{
    // A second launch is a restart: the old program's output is saved and the program ended, while
    // home, keyring and servers stay, so the new one finds what the old one stored.
    if (m_harness) {
        m_earlier_output += m_harness->output();
        m_page.reset();
        m_harness.reset();
    }
    m_loopback_port = free_port();
    m_harness.emplace(KOLVEX_E2E_EXECUTABLE,
        std::vector<std::pair<std::string, std::string>> {
            { "HOME", m_home.string() },
            { "XDG_DATA_HOME", (m_home / ".local/share").string() },
            { "XDG_CONFIG_HOME", (m_home / ".config").string() },
            { "XDG_CACHE_HOME", (m_home / ".cache").string() },
            { "KOLVEX_DEMO_HOSTED_URL", m_hosted.url() },
            { "KOLVEX_DEMO_HOSTED_ANON_KEY", m_hosted.anon_key() },
            { "KOLVEX_E2E_LOOPBACK_PORT", std::to_string(m_loopback_port) },
            // At Quit the program waits for the page to write the running-timer row stopped; a loaded
            // test machine needs longer than the two seconds a user's machine is given.
            { "KOLVEX_E2E_EXIT_MIRROR_WAIT_MS", "30000" },
            { "SPDLOG_LEVEL", "info" },
        });
    if (!m_harness->start())
        return nullptr;
    auto session = m_harness->new_session();
    // From here on a null answer tells the caller that no page exists; the pointer returned at the
    // end stays valid until the next launch or the end of this object.
    if (!session)
        return nullptr;
    m_page.emplace(*m_harness, *session);
    // Waits inside the pages are bounded by the scenario's own waits; these bounds only end a step that
    // never answers, so they leave room for a machine loaded at twice its cores.
    m_harness->driver().request("POST", "/session/" + *session + "/timeouts", Json { { "script", 30000 }, { "pageLoad", 30000 } });
    if (!m_page->to_window("Velmora")) {
        ADD_FAILURE() << "no main window";
        return nullptr;
    }
    return &*m_page;
}

std::optional<FakeSniWatcher::Item> RealShell::tray_item()
{
    // The tray item is matched by process id, so an item of another program is not mistaken for
    // this one.
    int pid = program_pid();
    if (pid <= 0)
        return std::nullopt;
    return m_watcher->wait_for_item(pid, 20s);
}

bool RealShell::sign_in()
{
    // Needs a launched program that shows the sign-in screen. It returns true only once the main
    // view is up, since the wizard that follows the form is passed as well.
    auto& page = *m_page;
    if (!page.type("document.querySelector('[data-testid=\"sign-in-screen\"] input[type=\"email\"]')", demo_email))
        return false;
    if (!page.type("document.querySelector('[data-testid=\"sign-in-screen\"] input[type=\"password\"]')", demo_password))
        return false;
    if (!page.click("document.querySelector('[data-testid=\"sign-in-screen\"] button[type=\"submit\"]')"))
        return false;
    return pass_wizard();
}

bool RealShell::pass_wizard()
{
    // The account's vault holds the Jira connection: the wizard offers the browser extension (none
    // has reported here), which is skipped, then indexes and hands over to the shell.
    auto& page = *m_page;
    // Both parts are required, so the main view counts as shown only when its navigation is there
    // too.
    std::string const shell = "document.querySelector('[data-testid=\"main-shell\"]') && document.querySelector('[aria-label=\"Time Log\"]')";
    // Waits for whichever comes first, so that an account without the extension step does not run
    // into the time-out; the next check finds out which one it was.
    if (!page.until(shell + " || document.querySelector('[data-testid=\"extension-step\"]')", 30s))
        return false;
    if (page.run("done(!!document.querySelector('[data-testid=\"extension-step\"]'))") == Json(true)) {
        screenshots("extension-offer");
        if (!page.click(by_text("[data-testid=\"extension-step\"] button", "Skip")))
            return false;
    }
    return page.until(shell, 30s);
}

bool RealShell::wait_indexed(std::string const& key)
{
    auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        auto found = m_page->call("search_issues_cache", { { "query", key } });
        if (found && found->value("ok", false) && found->contains("value")) {
            for (auto const& issue : (*found)["value"]) {
                // The search may return more than the issue asked for, as a query for AB-1 could
                // also find AB-12, so the key is compared in full.
                if (issue.value("issueKey", "") == key)
                    return true;
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

bool RealShell::start_from_tracker(std::string const& key, int minutes_ago)
{
    auto& page = *m_page;
    if (!page.click("document.querySelector('[data-testid=\"tracker-bar\"] [data-testid=\"ticket-input\"]')"))
        return false;
    if (!page.type("document.querySelector('[data-testid=\"tracker-bar\"] [data-testid=\"ticket-input\"]')", key))
        return false;
    if (!page.click(by_text(".ticket-option", key)))
        return false;
    // The chosen issue must show in the bar before the start time is edited; otherwise the timer
    // could be started without it.
    if (!page.until("document.querySelector('[data-testid=\"tracker-bar\"]').textContent.includes(" + Json(key).dump() + ")"))
        return false;
    // The start time: the field's text replaced by the time the given minutes ago.
    std::string const field = "document.querySelector('input[aria-label=\"Start time\"]')";
    page.run("const f = " + field + "; f.focus(); f.select(); done(true)");
    std::string const backspace = "\xEE\x80\x83"; // U+E003
    std::string keys;
    // A time such as 09:30 has five characters, so six deletions empty the field even if the
    // selection was lost. With the selection intact the first one is enough and the others find
    // nothing to delete.
    for (int i = 0; i < 6; ++i)
        keys += backspace;
    // At 14:10 with 60 minutes ago, 13:10 is typed. The subtraction is done in seconds and
    // formatted in the scenario's zone.
    if (!page.type(field, keys + local_hhmm(std::time(nullptr) - minutes_ago * 60)))
        return false;
    if (!page.click("document.querySelector('[data-testid=\"tracker-action\"]')"))
        return false;
    // A button that is missing for a moment also passes the first half, as undefined differs from
    // 'start'; the elapsed time must be visible as well.
    return page.until("document.querySelector('[data-testid=\"tracker-action\"]')?.dataset.state !== 'start'"
                      " && document.querySelector('[data-testid=\"elapsed\"]')");
}

bool RealShell::show_view(std::string const& name)
{
    return m_page->click("document.querySelector('[aria-label=\"" + name + "\"]')");
}

namespace {

// The last place the program reported for the menu item since `from` in its output.
std::optional<ScreenRect> reported_item(std::string const& output, std::size_t from, std::string const& label)
{
    std::string const marker = "kolvex-shell: menu item ";
    std::optional<ScreenRect> found;
    // Goes through all reports and keeps the last, because a menu laid out again reports new
    // places. A line without its end is still being written and stops the search until the next
    // poll.
    for (auto at = output.find(marker, from); at != std::string::npos; at = output.find(marker, at + 1)) {
        auto end = output.find('\n', at);
        if (end == std::string::npos)
            break;
        // Parsed without exceptions, so a garbled report is passed over and does not end the test.
        auto item = Json::parse(output.substr(at + marker.size(), end - at - marker.size()), nullptr, false);
        if (item.is_object() && item.value("label", "") == label)
            found = ScreenRect { item.value("x", 0), item.value("y", 0), item.value("width", 0), item.value("height", 0) };
    }
    return found;
}

}

bool RealShell::open_app_menu()
{
    // Marked before the click, so that places reported for an earlier menu are not taken for this
    // one.
    m_menu_from = m_harness->output().size();
    return m_page->click("document.querySelector('[data-testid=\"title-bar\"] [aria-label=\"Application menu\"]')");
}

bool RealShell::menu_shows(std::string const& label)
{
    auto deadline = Clock::now() + 10s;
    // The output is read afresh in each round; the program writes the item's place there once the
    // menu is shown.
    while (!reported_item(m_harness->output(), m_menu_from, label)) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool RealShell::click_menu_item(std::string const& label)
{
    if (!menu_shows(label)) {
        ADD_FAILURE() << "the menu did not show " << label;
        return false;
    }
    auto item = reported_item(m_harness->output(), m_menu_from, label);
    // What this click opens reports its own items from here on.
    m_menu_from = m_harness->output().size();
    // Clicks the screen itself, in the middle of the item: x 10 and width 100 give 60. The menu is
    // not part of the page, so Page::click cannot reach it.
    return x11_click(DesktopSession::get()->display(), item->x + item->width / 2, item->y + item->height / 2);
}

void RealShell::screenshots(std::string const& name)
{
    // The whole screen first: a window just shown answers the driver's picture only once it has
    // drawn, and the screen capture waits for that.
    auto started = Clock::now();
    EXPECT_GT(capture_painted_screen(DesktopSession::get()->display(), artifacts / (m_scenario + "-" + name + "-screen.png"), 5s), 50)
        << name;
    // The driver's picture waits for the page's next frame; a page with nothing changing (the
    // popover just shown) might not draw one for a long while. A transparent pixel that moves for a
    // moment makes sure it does.
    m_page->run("const d = document.createElement('div'); d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;"
                "opacity:0.004;pointer-events:none'; document.body.appendChild(d); let n = 0;"
                " const t = setInterval(() => { d.style.transform = 'translateX(' + (n++ % 2) + 'px)' }, 16);"
                " setTimeout(() => { clearInterval(t); d.remove() }, 2000); done(true)");
    auto png = m_page->driver().screenshot(m_page->session());
    // A PNG file has these letters in its second to fourth byte; the length is tested first so
    // that an empty answer fails the check without throwing.
    EXPECT_TRUE(png.size() > 4 && png.substr(1, 3) == "PNG") << name;
    std::ofstream(artifacts / (m_scenario + "-" + name + ".png"), std::ios::binary) << png;
    std::fprintf(stderr, "screenshots %s: %lld ms\n", name.c_str(),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()));
}

std::vector<std::string> RealShell::page_errors()
{
    // Covers every launch of this scenario, the ended ones included.
    std::string text = m_earlier_output + (m_harness ? m_harness->output() : std::string());
    std::vector<std::string> errors;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // "<source>:<line>:<column>: CONSOLE <LEVEL> <message>", written by the web process.
        static std::regex const error_line("CONSOLE ([A-Z]+ )?ERROR");
        bool console_error = std::regex_search(line, error_line);
        // Blocked content is reported in its own wording and is collected whatever level the line
        // carries; a line that fits both tests is added once.
        bool csp = line.find("Content Security Policy") != std::string::npos || line.find("Refused to") != std::string::npos;
        if (console_error || csp)
            errors.push_back(line);
    }
    return errors;
}

std::vector<Json> RealShell::new_worklogs() const
{
    std::vector<Json> fresh;
    for (auto const& worklog : m_jira->worklogs()) {
        // Compared by id, so a seeded worklog that was edited does not count as new.
        if (!m_seeded_worklogs.contains(worklog.value("id", "")))
            fresh.push_back(worklog);
    }
    return fresh;
}

}
