// The real program, driven over WebDriver (WebKitWebDriver) on a private Xvfb display: its page
// calls commands of the real native core through the bridge, hears events, stays on its own
// origin, and shows its main window in a screenshot.

#include "desktop_session.hpp"

#include "common/json.hpp"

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

TEST(KolvexWebDriver, TheRealProgramServesItsPagesThroughTheBridge)
{
    auto* session_desktop = DesktopSession::get();
    ASSERT_NE(session_desktop, nullptr);
    int port = free_port();
    // The program is the driver's child; when the driver goes first, it becomes ours to reap.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    auto driver_process = ChildProcess::spawn({ "WebKitWebDriver", "--port=" + std::to_string(port) }, {});
    ASSERT_TRUE(driver_process.has_value());
    // Whatever happens, the program the driver started goes with the test.
    struct Reaper {
        int driver;
        ~Reaper()
        {
            auto orphans = descendants(driver);
            for (int pid : orphans)
                kill(pid, SIGKILL);
            kill(driver, SIGKILL);
            // Once the driver is gone its children are ours: collect them, so none stays a zombie.
            auto deadline = std::chrono::steady_clock::now() + 5s;
            for (int pid : orphans) {
                while (std::chrono::steady_clock::now() < deadline) {
                    if (waitpid(pid, nullptr, WNOHANG) == pid || !std::filesystem::exists("/proc/" + std::to_string(pid)))
                        break;
                    std::this_thread::sleep_for(20ms);
                }
            }
        }
    } reaper { driver_process->pid() };

    WebDriver driver(port);
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        auto status = driver.request("GET", "/status");
        ready = status && status->value("ready", false);
        if (!ready)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(ready) << "WebKitWebDriver did not start";

    Json capabilities = { { "capabilities",
        { { "alwaysMatch", { { "webkitgtk:browserOptions", { { "binary", KOLVEX_E2E_EXECUTABLE }, { "args", Json::array({ "--automation" }) } } } } } } } };
    auto created = driver.request("POST", "/session", capabilities);
    ASSERT_TRUE(created && created->contains("sessionId")) << (created ? created->dump() : "no answer");
    std::string id = (*created)["sessionId"];
    EXPECT_EQ((*created)["capabilities"]["browserName"], "kolvex");
    // Every step below is bounded: a script that never answers fails in 10 s, a navigation in 3 s.
    driver.request("POST", "/session/" + id + "/timeouts", Json { { "script", 10000 }, { "pageLoad", 3000 } });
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
