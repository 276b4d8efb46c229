#pragma once
// The whole program as a user runs it: `kolvex-e2e` under WebKitWebDriver on the test's private
// desktop (Xvfb, a session bus with an unlocked gnome-keyring and the test's StatusNotifierWatcher),
// signed in to the loopback fake of the hosted service, with the fake Jira site of the local
// demonstration (both seeded by ui/tools/demo/seed.mjs). Each scenario gets fakes and a home folder
// of its own; screenshots of the window and of the whole screen go to build/artifacts/real-shell/.

#include "common/json.hpp"
#include "desktop_session.hpp"
#include "fake_sni_watcher.hpp"
#include "webdriver.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kolvex::test {

// The demo account and its Jira user (ui/tools/demo/seed.mjs).
inline constexpr char const* demo_email = "demo@kolvex.test";
inline constexpr char const* demo_password = "kolvex-demo";

// Runs a Node.js script of the checkout with the Node.js the interface's tools use (scripts/node);
// its exit status, with its standard output in `output`.
int run_node(std::vector<std::string> const& args, std::string* output = nullptr);

// The fake Jira executable on a port, seeded with the demo site. It can be stopped and started
// again on the same port (a site that refuses connections for a while); it starts from its seed.
class FakeJiraSite {
public:
    explicit FakeJiraSite(std::filesystem::path seed)
        : m_seed(std::move(seed))
    {
    }
    bool start();
    void stop();
    std::string const& url() const { return m_url; }
    int port() const { return m_port; }
    // Every worklog the site holds ({id, issueId, author, started, timeSpentSeconds, comment}).
    Json worklogs() const;

private:
    std::filesystem::path m_seed;
    std::optional<ChildProcess> m_process;
    std::string m_url;
    int m_port = 0;
};

// The fake hosted service (ui/tools/fake-hosted) seeded with the demo account.
class FakeHostedService {
public:
    bool start(std::filesystem::path const& seed);
    std::string const& url() const { return m_url; }
    std::string const& anon_key() const { return m_key; }
    // The one-time codes the service "sent" to this address, newest last.
    std::vector<std::string> codes(std::string const& email) const;
    // Every row of one of its tables, as stored (an empty array when it cannot be read).
    Json rows(std::string const& table) const;
    // Answers requests whose path starts with `fault["path"]` with a failure (its test control
    // POST /__admin/fail), until clear_faults.
    bool fail(Json const& fault) const;
    bool clear_faults() const;

private:
    std::optional<ChildProcess> m_process;
    std::string m_url;
    std::string m_key;
};

// One driven page: scripts, waits polled in the page, elements found by a script and clicked or
// typed into as a user does (WebDriver's element commands).
class Page {
public:
    Page(DriverHarness& harness, std::string session)
        : m_harness(harness)
        , m_session(std::move(session))
    {
    }
    std::string const& session() const { return m_session; }
    WebDriver& driver() { return m_harness.driver(); }

    // Runs an async script (`done` hands back its value).
    std::optional<Json> run(std::string const& body);
    // Waits until the expression is truthy in the current window's page.
    bool until(std::string const& expression, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The element the expression gives (a WebDriver element id), waiting for it.
    std::optional<std::string> element(std::string const& expression, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool click(std::string const& expression);
    bool type(std::string const& expression, std::string const& text);
    // Empties a field, as WebDriver's element clear does.
    bool clear(std::string const& expression);
    // The text of the page's body.
    std::string text();
    // A command of the native core, called from this page; the reply envelope.
    std::optional<Json> call(std::string const& cmd, Json const& args = Json::object());
    bool to_window(std::string const& title) { return driver().switch_to_title(m_session, title); }

private:
    DriverHarness& m_harness;
    std::string m_session;
};

// A script expression: the first element matching `css` whose text contains `text`.
std::string by_text(std::string const& css, std::string const& text);

class RealShell {
public:
    // Starts (once per test process) the tray watcher, then this scenario's keyring and fakes.
    explicit RealShell(std::string scenario);
    ~RealShell();
    RealShell(RealShell const&) = delete;
    RealShell& operator=(RealShell const&) = delete;

    // Whether everything above came up (the test has failed otherwise).
    bool ready() const { return m_ready; }

    FakeJiraSite& jira() { return *m_jira; }
    FakeHostedService& hosted() { return m_hosted; }
    FakeSniWatcher& tray() { return *m_watcher; }
    std::filesystem::path const& home() const { return m_home; }
    std::filesystem::path downloads() const { return m_home / "Downloads"; }
    // The program's store.
    std::filesystem::path store_file() const { return m_home / ".local/share/com.velmora.app/velmora.db"; }
    int loopback_port() const { return m_loopback_port; }

    // Starts the program under a new driver (the previous one, if any, goes first) and makes its
    // main window current; the page, or none (the test has failed then).
    Page* launch();
    DriverHarness& harness() { return *m_harness; }
    int program_pid() const { return m_harness ? m_harness->program_pid() : -1; }
    // The program's tray icon over D-Bus.
    std::optional<FakeSniWatcher::Item> tray_item();

    // Signs in with the demo account on the first-run screen and goes through the set-up wizard to
    // the main shell.
    bool sign_in();
    // From the wizard's step after a sign-in with a stored connection to the main shell.
    bool pass_wizard();
    // Waits until the issue search finds this key (the connection is made and the issues indexed).
    bool wait_indexed(std::string const& key);
    // Starts a timer on the issue from the tracker: the ticket chosen in the tracker's field, the
    // start time set `minutes_ago` minutes back, and the start pressed.
    bool start_from_tracker(std::string const& key, int minutes_ago);
    bool show_view(std::string const& name);

    // The main window's application menu: the title bar's menu button clicked in the page, then
    // the native menu's items clicked with the mouse (XTest) where the driven program says they
    // are on the screen. open_app_menu waits for the menu, click_menu_item for the item to show.
    bool open_app_menu();
    bool menu_shows(std::string const& label);
    bool click_menu_item(std::string const& label);

    // The current window's picture and a capture of the whole screen, named after the scenario.
    void screenshots(std::string const& name);
    // Console errors and refusals of the content security policy the pages reported so far.
    std::vector<std::string> page_errors();

    // The worklogs the site holds now that it did not hold at the start.
    std::vector<Json> new_worklogs() const;

private:
    std::string m_scenario;
    bool m_ready = false;
    FakeSniWatcher* m_watcher = nullptr;
    std::filesystem::path m_home;
    std::optional<ChildProcess> m_keyring;
    std::optional<FakeJiraSite> m_jira;
    FakeHostedService m_hosted;
    std::set<std::string> m_seeded_worklogs;
    int m_loopback_port = 0;
    std::optional<DriverHarness> m_harness;
    std::optional<Page> m_page;
    std::string m_earlier_output;
    // Where in the program's output the menu lines of the last step begin.
    std::size_t m_menu_from = 0;
};

}
