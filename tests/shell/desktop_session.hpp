#pragma once
// A private desktop for the GUI tests: an Xvfb server on a free display, a D-Bus session bus of
// its own and a temporary home with its XDG folders, all exported to this process's environment.
// Started once per test process, stopped (by pid) when the process ends; the children also die
// with the test process if it crashes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kolvex::test {

class DesktopSession {
public:
    // Starts the session the first time; later calls return the same one. Fails the calling test
    // (and answers nullptr) when Xvfb or the bus cannot start.
    static DesktopSession* get();

    std::filesystem::path const& home() const { return m_home; }
    std::string const& display() const { return m_display; }

    ~DesktopSession();

private:
    DesktopSession() = default;
    bool start();

    std::filesystem::path m_home;
    std::string m_display;
    pid_t m_xvfb = -1;
    pid_t m_bus = -1;
};

// A child process whose standard error (and, when asked, standard output too) the test reads.
// Killed (by its pid) when destroyed.
class ChildProcess {
public:
    static std::optional<ChildProcess> spawn(std::vector<std::string> const& argv,
        std::vector<std::pair<std::string, std::string>> const& extra_env, bool with_stdout = false);
    ChildProcess(ChildProcess&&) noexcept;
    ~ChildProcess();

    // Reads standard error until a line containing `needle` arrives, the process ends or the time
    // is up. True when the line arrived.
    bool wait_for_line(std::string const& needle, std::chrono::milliseconds timeout);
    // Waits for the exit; the exit status (or 128 + signal), or none on time-out.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    std::string const& stderr_text() const { return m_stderr; }
    // What the process has written so far, read without waiting.
    std::string const& output_now()
    {
        read_available(std::chrono::milliseconds(0));
        return m_stderr;
    }
    pid_t pid() const { return m_pid; }

private:
    ChildProcess() = default;
    void read_available(std::chrono::milliseconds wait);
    pid_t m_pid = -1;
    int m_stderr_fd = -1;
    std::string m_stderr;
    std::optional<int> m_status;
};

// Runs a command line to its end and answers its exit status; for the test's own helpers
// (screenshots, window listings).
int run_command(std::vector<std::string> const& argv, std::string* output = nullptr);

// Captures the whole screen of the display into the PNG file, again and again until it shows more
// than 50 colours (within `area`, an ImageMagick geometry "WxH+X+Y", when one is given) or the time
// is up: the screen is black but for what the programs drew, and a frame a page painted reaches the
// X window a moment after the page's own paint. The number of colours of the last capture; -1 when
// capturing failed.
int capture_painted_screen(std::string const& display, std::filesystem::path const& file,
    std::chrono::milliseconds timeout, std::string const& area = {});

// A window manager (openbox) on the test's display, there once it has said so on the root window
// (_NET_SUPPORTING_WM_CHECK); stopped with the returned process. None when it did not come up
// (the calling test has failed then).
std::optional<ChildProcess> start_window_manager();

// Every process below `root` as /proc shows it now, each after its parent.
std::vector<int> descendants(int root);

}
