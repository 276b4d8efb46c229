#pragma once
// The program built to be driven (kolvex-e2e --automation) under WebKitWebDriver on the test's
// private desktop: the driver's HTTP protocol, one driver process per harness (the programs it
// starts end with it), and a command called from a page through the bridge.

#include "common/json.hpp"
#include "desktop_session.hpp"
#include "support/free_port.hpp"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvex::test {

using testing::free_port;

std::string base64_decode(std::string_view text);

class WebDriver {
public:
    explicit WebDriver(int port);

    // The "value" of the driver's answer; none when there was no answer or it had no value.
    std::optional<Json> request(char const* method, std::string const& path, Json const& body = Json::object());

    // Runs an async script in the session's current window; the value it hands to its callback.
    std::optional<Json> run(std::string const& session, std::string const& script);

    // Makes the program's window whose page has this title the session's current window; false
    // when no window of the session has it within 10 s.
    bool switch_to_title(std::string const& session, std::string const& title);

    // The current window's screenshot as PNG bytes, after two animation frames (a capture taken
    // at once may still show the paint from before the last change); empty on failure.
    std::string screenshot(std::string const& session);

private:
    httplib::Client m_client;
};

// WebKitWebDriver on a free port, started for one test or benchmark, driving `program`. The
// program inherits the driver's environment: ours plus `extra_env`.
class DriverHarness {
public:
    explicit DriverHarness(std::filesystem::path program, std::vector<std::pair<std::string, std::string>> extra_env = {});
    ~DriverHarness();
    DriverHarness(DriverHarness const&) = delete;
    DriverHarness& operator=(DriverHarness const&) = delete;

    // Fails the calling test (and answers false) when the driver does not come up.
    bool start();

    WebDriver& driver() { return *m_driver; }

    // A new session on the program; its id, or none (the test has failed then).
    std::optional<std::string> new_session();

    // The program the driver started (none running: -1).
    int program_pid() const;

    // What the driver and the programs it started have written to their standard output and
    // error so far (the driven program writes its pages' console messages there).
    std::string const& output() { return m_process->output_now(); }

    // Waits until the process has ended (reaped by us or by its parent); false on time-out.
    static bool wait_gone(int pid, std::chrono::milliseconds timeout);

private:
    std::filesystem::path m_program;
    std::vector<std::pair<std::string, std::string>> m_env;
    std::optional<ChildProcess> m_process;
    std::optional<WebDriver> m_driver;
};

// Calls a command from the session's current page; the reply envelope as JSON, or none.
std::optional<Json> page_call(WebDriver& driver, std::string const& session, std::string const& cmd, Json const& args);

}
