#include "desktop_session.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kolvex::test {

namespace {

using Clock = std::chrono::steady_clock;

// fork + exec with the child tied to our life: it gets SIGKILL when the test process dies.
pid_t spawn_tied(std::vector<std::string> const& argv, int stdout_fd, int stderr_fd, int keep_fd = -1)
{
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(stdout_fd >= 0 ? stdout_fd : null_fd, 1);
    dup2(stderr_fd >= 0 ? stderr_fd : null_fd, 2);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd)
            close(fd);
    }
    std::vector<char*> args;
    for (auto const& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Reads one line from fd within the time-out.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout)
{
    std::string line;
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd p { fd, POLLIN, 0 };
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(&p, 1, static_cast<int>(std::max<long>(left, 1))) <= 0)
            continue;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return std::nullopt;
}

void stop_child(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(20'000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}

DesktopSession* DesktopSession::get()
{
    static std::unique_ptr<DesktopSession> session;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto candidate = std::unique_ptr<DesktopSession>(new DesktopSession());
        if (candidate->start())
            session = std::move(candidate);
    }
    if (!session)
        ADD_FAILURE() << "could not start the test desktop (Xvfb and a D-Bus session bus)";
    return session.get();
}

bool DesktopSession::start()
{
    char home_template[] = "/tmp/kolvex-desktop-XXXXXX";
    if (!mkdtemp(home_template))
        return false;
    m_home = home_template;
    auto set = [](char const* name, std::string const& value) { setenv(name, value.c_str(), 1); };
    for (auto const* dir : { ".local/share", ".cache", ".config", ".local/state", "run" })
        std::filesystem::create_directories(m_home / dir);
    std::filesystem::permissions(m_home / "run", std::filesystem::perms::owner_all);
    set("HOME", m_home.string());
    set("XDG_DATA_HOME", (m_home / ".local/share").string());
    set("XDG_CACHE_HOME", (m_home / ".cache").string());
    set("XDG_CONFIG_HOME", (m_home / ".config").string());
    set("XDG_STATE_HOME", (m_home / ".local/state").string());
    set("XDG_RUNTIME_DIR", (m_home / "run").string());
    set("NO_AT_BRIDGE", "1");
    set("GDK_BACKEND", "x11");
    unsetenv("WAYLAND_DISPLAY");

    int fds[2];
    if (pipe(fds) != 0)
        return false;
    m_xvfb = spawn_tied({ "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp" },
        -1, -1, fds[1]);
    close(fds[1]);
    auto display = read_line(fds[0], std::chrono::seconds(15));
    close(fds[0]);
    if (!display || display->empty())
        return false;
    m_display = ":" + *display;
    set("DISPLAY", m_display);

    if (pipe(fds) != 0)
        return false;
    m_bus = spawn_tied({ "dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(fds[1]) }, -1, -1, fds[1]);
    close(fds[1]);
    auto address = read_line(fds[0], std::chrono::seconds(15));
    close(fds[0]);
    if (!address || address->empty())
        return false;
    set("DBUS_SESSION_BUS_ADDRESS", *address);
    return true;
}

DesktopSession::~DesktopSession()
{
    stop_child(m_bus);
    stop_child(m_xvfb);
    std::error_code ec;
    if (!m_home.empty())
        std::filesystem::remove_all(m_home, ec);
}

std::optional<ChildProcess> ChildProcess::spawn(std::vector<std::string> const& argv,
    std::vector<std::pair<std::string, std::string>> const& extra_env, bool with_stdout)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    // The environment of the child: ours plus the extras, set around the fork.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (auto const& [name, value] : extra_env) {
        char const* old = getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    ChildProcess child;
    child.m_pid = spawn_tied(argv, with_stdout ? fds[1] : -1, fds[1]);
    for (auto const& [name, value] : saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    close(fds[1]);
    child.m_stderr_fd = fds[0];
    fcntl(child.m_stderr_fd, F_SETFL, O_NONBLOCK);
    if (child.m_pid < 0)
        return std::nullopt;
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_stderr_fd(std::exchange(other.m_stderr_fd, -1))
    , m_stderr(std::move(other.m_stderr))
    , m_status(other.m_status)
{
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_status)
        stop_child(m_pid);
    if (m_stderr_fd >= 0)
        close(m_stderr_fd);
}

void ChildProcess::read_available(std::chrono::milliseconds wait)
{
    if (m_stderr_fd < 0)
        return;
    pollfd p { m_stderr_fd, POLLIN, 0 };
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0)
        return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(m_stderr_fd, buffer, sizeof buffer)) > 0)
        m_stderr.append(buffer, static_cast<std::size_t>(n));
    if (n == 0) {
        close(m_stderr_fd);
        m_stderr_fd = -1;
    }
}

bool ChildProcess::wait_for_line(std::string const& needle, std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (m_stderr.find(needle) != std::string::npos)
            return true;
        if (m_stderr_fd < 0)
            return false;
        read_available(std::chrono::milliseconds(50));
    }
    return m_stderr.find(needle) != std::string::npos;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (!m_status && Clock::now() < deadline) {
        read_available(std::chrono::milliseconds(20));
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    read_available(std::chrono::milliseconds(0));
    return m_status;
}

int run_command(std::vector<std::string> const& argv, std::string* output)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = spawn_tied(argv, fds[1], -1);
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        if (output)
            output->append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int capture_painted_screen(std::string const& display, std::filesystem::path const& file,
    std::chrono::milliseconds timeout, std::string const& area)
{
    std::filesystem::create_directories(file.parent_path());
    auto deadline = Clock::now() + timeout;
    while (true) {
        if (run_command({ "import", "-display", display, "-window", "root", file.string() }) != 0)
            return -1;
        std::string count;
        std::vector<std::string> convert { "convert", file.string() };
        if (!area.empty())
            convert.insert(convert.end(), { "-crop", area, "+repage" });
        convert.insert(convert.end(), { "-format", "%k", "info:" });
        if (run_command(convert, &count) != 0)
            return -1;
        int colours = std::stoi(count);
        if (colours > 50 || Clock::now() > deadline)
            return colours;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::vector<int> descendants(int root)
{
    std::map<int, std::vector<int>> children;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        int parent;
        rest >> state >> parent;
        children[parent].push_back(std::stoi(name));
    }
    std::vector<int> tree;
    std::vector<int> pending { root };
    for (std::size_t i = 0; i < pending.size(); ++i) {
        for (int child : children[pending[i]]) {
            tree.push_back(child);
            pending.push_back(child);
        }
    }
    return tree;
}

std::optional<ChildProcess> start_window_manager()
{
    auto* session = DesktopSession::get();
    if (!session)
        return std::nullopt;
    auto manager = ChildProcess::spawn({ "openbox", "--sm-disable" }, {});
    if (!manager) {
        ADD_FAILURE() << "cannot start openbox";
        return std::nullopt;
    }
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        std::string answer;
        run_command({ "xprop", "-display", session->display(), "-root", "_NET_SUPPORTING_WM_CHECK" }, &answer);
        if (answer.find("window id") != std::string::npos)
            return manager;
        if (manager->wait_exit(std::chrono::milliseconds(50)))
            break;
    }
    ADD_FAILURE() << "openbox did not come up: " << manager->output_now();
    return std::nullopt;
}

}
