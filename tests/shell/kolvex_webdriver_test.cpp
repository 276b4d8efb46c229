// The real program, driven over WebDriver (WebKitWebDriver) on a private Xvfb display: its page
// calls commands of the real native core through the bridge, hears events, stays on its own
// origin, and shows its main window in a screenshot.

#include "desktop_session.hpp"

#include "cache/active_timer.hpp"
#include "cache/db.hpp"
#include "cache/queue.hpp"
#include "common/json.hpp"
#include "runtime/clock.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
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

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

std::string base64_decode(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    int bits = 0, buffer = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0)
            continue;
        buffer = (buffer << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

class WebDriver {
public:
    explicit WebDriver(int port)
        : m_client("127.0.0.1", port)
    {
        m_client.set_read_timeout(std::chrono::seconds(45));
        m_client.set_connection_timeout(std::chrono::seconds(5));
    }

    std::optional<Json> request(char const* method, std::string const& path, Json const& body = Json::object())
    {
        httplib::Result result = std::string(method) == "GET" ? m_client.Get(path.c_str())
            : std::string(method) == "DELETE"                  ? m_client.Delete(path.c_str())
                                                               : m_client.Post(path.c_str(), body.dump(), "application/json");
        if (!result)
            return std::nullopt;
        Json reply = Json::parse(result->body, nullptr, false);
        if (reply.is_discarded() || !reply.contains("value"))
            return std::nullopt;
        return reply["value"];
    }

    // Runs an async script in the page; the value it hands to its callback.
    std::optional<Json> run(std::string const& session, std::string const& script)
    {
        return request("POST", "/session/" + session + "/execute/async", Json { { "script", script }, { "args", Json::array() } });
    }

private:
    httplib::Client m_client;
};

// WebKitWebDriver on a free port, started for one test; the programs it starts go with it.
class DriverHarness {
public:
    // Fails the calling test (and answers false) when the driver does not come up.
    bool start()
    {
        if (!DesktopSession::get())
            return false;
        int port = free_port();
        // The program is the driver's child; when the driver goes first, it becomes ours to reap.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        if (auto process = ChildProcess::spawn({ "WebKitWebDriver", "--port=" + std::to_string(port) }, {}))
            m_process.emplace(std::move(*process));
        if (!m_process) {
            ADD_FAILURE() << "cannot start WebKitWebDriver";
            return false;
        }
        m_driver.emplace(port);
        for (int i = 0; i < 100; ++i) {
            auto status = m_driver->request("GET", "/status");
            if (status && status->value("ready", false))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "WebKitWebDriver did not start";
        return false;
    }

    ~DriverHarness()
    {
        if (!m_process)
            return;
        int driver = m_process->pid();
        auto orphans = descendants(driver);
        for (int pid : orphans)
            kill(pid, SIGKILL);
        kill(driver, SIGKILL);
        // Once the driver is gone its children are ours: collect them, so none stays a zombie.
        for (int pid : orphans)
            wait_gone(pid, 5s);
    }

    WebDriver& driver() { return *m_driver; }

    // A new session on the program; its id, or none (the test has failed then).
    std::optional<std::string> new_session()
    {
        Json capabilities = { { "capabilities",
            { { "alwaysMatch",
                { { "webkitgtk:browserOptions", { { "binary", KOLVEX_E2E_EXECUTABLE }, { "args", Json::array({ "--automation" }) } } } } } } } };
        auto created = m_driver->request("POST", "/session", capabilities);
        if (!created || !created->contains("sessionId")) {
            ADD_FAILURE() << "no session: " << (created ? created->dump() : "no answer");
            return std::nullopt;
        }
        std::string id = (*created)["sessionId"];
        EXPECT_EQ((*created)["capabilities"]["browserName"], "kolvex");
        // Every step is bounded: a script that never answers fails in 10 s, a navigation in 3 s.
        m_driver->request("POST", "/session/" + id + "/timeouts", Json { { "script", 10000 }, { "pageLoad", 3000 } });
        return id;
    }

    // The program the driver started (none running: -1).
    int program_pid() const
    {
        for (int pid : descendants(m_process->pid())) {
            std::error_code ec;
            auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            if (!ec && exe == std::filesystem::path(KOLVEX_E2E_EXECUTABLE))
                return pid;
        }
        return -1;
    }

    // Waits until the process has ended (reaped by us or by its parent); false on time-out.
    static bool wait_gone(int pid, std::chrono::milliseconds timeout)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return true;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line))
                return true;
            // A zombie has ended; its parent has not collected it yet.
            auto close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    std::optional<ChildProcess> m_process;
    std::optional<WebDriver> m_driver;
};

// Calls a command from the page; the reply envelope as JSON, or none.
std::optional<Json> page_call(WebDriver& driver, std::string const& session, std::string const& cmd, Json const& args)
{
    auto reply = driver.run(session,
        "const done = arguments[0];"
        "window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: " + Json(cmd).dump() + ", args: " + args.dump() + "})"
        ".then(r => done(typeof r === 'string' ? r : JSON.stringify(r)), e => done('threw ' + e));");
    if (!reply || !reply->is_string())
        return std::nullopt;
    Json envelope = Json::parse(reply->get<std::string>(), nullptr, false);
    if (envelope.is_discarded())
        return std::nullopt;
    return envelope;
}

TEST(KolvexWebDriver, TheRealProgramServesItsPagesThroughTheBridge)
{
    DriverHarness harness;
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
        "const done = arguments[0]; const host = window.__KOLVEX_IPC__; const previous = host.dispatchEvent;"
        "host.dispatchEvent = (name, payload) => { if (name === 'e2e-probe') done(payload); else if (previous) previous(name, payload); };"
        "window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: 'plugin:event|emit', args: {event: 'e2e-probe', payload: {text: '</script> \"x\"'}}});");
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
    std::int64_t started = kolvex::Clock::system_now_ms() - 5 * 60 * 1000;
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

    DriverHarness harness;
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
