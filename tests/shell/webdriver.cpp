#include "webdriver.hpp"

#include "support/patience.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace kolvex::test {

using namespace std::chrono_literals;

std::string base64_decode(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63
                                        : -1;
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

WebDriver::WebDriver(int port)
    : m_client("127.0.0.1", port)
{
    m_client.set_read_timeout(std::chrono::seconds(45));
    m_client.set_connection_timeout(std::chrono::seconds(5));
}

std::optional<Json> WebDriver::request(char const* method, std::string const& path, Json const& body)
{
    httplib::Result result = std::string(method) == "GET" ? m_client.Get(path.c_str())
        : std::string(method) == "DELETE"                 ? m_client.Delete(path.c_str())
                                                          : m_client.Post(path.c_str(), body.dump(), "application/json");
    if (!result)
        return std::nullopt;
    Json reply = Json::parse(result->body, nullptr, false);
    if (reply.is_discarded() || !reply.contains("value"))
        return std::nullopt;
    return reply["value"];
}

std::optional<Json> WebDriver::run(std::string const& session, std::string const& script)
{
    return request("POST", "/session/" + session + "/execute/async", Json { { "script", script }, { "args", Json::array() } });
}

bool WebDriver::switch_to_title(std::string const& session, std::string const& title)
{
    // A window's page may still be loading (its title empty) just after the session started.
    auto deadline = std::chrono::steady_clock::now() + kolvex::testing::step_patience;
    do {
        auto handles = request("GET", "/session/" + session + "/window/handles");
        for (auto const& handle : handles && handles->is_array() ? *handles : Json::array()) {
            request("POST", "/session/" + session + "/window", Json { { "handle", handle } });
            if (request("GET", "/session/" + session + "/title") == Json(title))
                return true;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::string WebDriver::screenshot(std::string const& session)
{
    run(session, "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    auto shot = request("GET", "/session/" + session + "/screenshot");
    return shot && shot->is_string() ? base64_decode(shot->get<std::string>()) : std::string();
}

DriverHarness::DriverHarness(std::filesystem::path program, std::vector<std::pair<std::string, std::string>> extra_env)
    : m_program(std::move(program))
    , m_env(std::move(extra_env))
{
}

bool DriverHarness::start()
{
    if (!DesktopSession::get())
        return false;
    int port = free_port();
    // The program is the driver's child; when the driver goes first, it becomes ours to reap.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (auto process = ChildProcess::spawn({ "WebKitWebDriver", "--port=" + std::to_string(port) }, m_env, true))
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

DriverHarness::~DriverHarness()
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

std::optional<std::string> DriverHarness::new_session()
{
    Json capabilities = { { "capabilities",
        { { "alwaysMatch",
            { { "webkitgtk:browserOptions", { { "binary", m_program.string() }, { "args", Json::array({ "--automation" }) } } } } } } } };
    auto created = m_driver->request("POST", "/session", capabilities);
    if (!created || !created->contains("sessionId")) {
        ADD_FAILURE() << "no session: " << (created ? created->dump() : "no answer");
        return std::nullopt;
    }
    std::string id = (*created)["sessionId"];
    EXPECT_EQ((*created)["capabilities"]["browserName"], "kolvex");
    // Every step is bounded: a script that never answers fails in 30 s, and so does a navigation (a
    // loaded test machine can take over 10 s to answer what takes 1 s alone; the driver also waits for
    // the page's load before it runs a script, so a short load bound failed scripts at twice the cores'
    // load).
    m_driver->request("POST", "/session/" + id + "/timeouts", Json { { "script", 30000 }, { "pageLoad", 30000 } });
    return id;
}

int DriverHarness::program_pid() const
{
    for (int pid : descendants(m_process->pid())) {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (!ec && exe == m_program)
            return pid;
    }
    return -1;
}

bool DriverHarness::wait_gone(int pid, std::chrono::milliseconds timeout)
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

std::optional<Json> page_call(WebDriver& driver, std::string const& session, std::string const& cmd, Json const& args)
{
    auto reply = driver.run(session,
        "const done = arguments[0];"
        "window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: "
            + Json(cmd).dump() + ", args: " + args.dump() + "})"
                                                            ".then(r => done(typeof r === 'string' ? r : JSON.stringify(r)), e => done('threw ' + e));");
    if (!reply || !reply->is_string())
        return std::nullopt;
    Json envelope = Json::parse(reply->get<std::string>(), nullptr, false);
    if (envelope.is_discarded())
        return std::nullopt;
    return envelope;
}

}
