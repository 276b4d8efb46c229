/*
 * Runs a child program over two pipes, one to its standard input and one from its standard output,
 * each carrying one JSON value per line. Output bytes gather in a buffer that next cuts into
 * lines; next_reply and request are built on it and set aside what they were not waiting for. The
 * exit status is stored once the child has been reaped, and that stored value tells the later
 * methods that the process id must no longer be signalled or waited for.
 */
#include "support/host_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kolvex::testing {

namespace {
using SteadyClock = std::chrono::steady_clock;

// Follows the shell convention: exit code 3 gives 3, and death by SIGKILL (9) gives 137.
int status_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}

HostProcess::HostProcess(std::string const& executable, std::filesystem::path const& store, std::filesystem::path const& home,
    double timing_scale, std::vector<std::string> const& extra)
{
    // A host that died leaves its input pipe without a reader: writing then fails with EPIPE
    // instead of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps the original descriptors out of the new program. If the child inherited
    // the write end of its own input, closing m_in would never give it an end of file.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    // to_string writes six decimals, so 0.01 is passed as "0.010000".
    std::vector<std::string> args { executable, "--store", store.string(), "--home", home.string(), "--timing-scale",
        std::to_string(timing_scale) };
    args.insert(args.end(), extra.begin(), extra.end());
    // These pointers refer into the strings of args, so args must stay unchanged until execv.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // Asks the kernel to kill the child when its parent dies. A parent that died before this
        // call would go unnoticed, hence the check of the parent id right after it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // The duplicates on 0 and 1 do not carry the close-on-exec flag, so they survive execv. If
        // execv fails, the child ends with 127.
        dup2(in[0], 0);
        dup2(out[1], 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent drops the child's ends. With out[1] still open here, reading would never reach
    // the end of the output after the child exits.
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
}

HostProcess::~HostProcess()
{
    if (m_in >= 0)
        close(m_in);
    // A stored status means the child is already reaped and its id may belong to another process,
    // so it is left alone.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        close(m_out);
}

bool HostProcess::send(std::string const& line)
{
    if (m_in < 0)
        return false;
    std::string text = line + "\n";
    std::size_t sent = 0;
    while (sent < text.size()) {
        // A pipe may accept only part of a long line, so writing goes on from where it stopped.
        auto n = write(m_in, text.data() + sent, text.size() - sent);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<Json> HostProcess::next(std::chrono::milliseconds timeout)
{
    auto deadline = SteadyClock::now() + timeout;
    while (true) {
        // Buffered lines are served before the clock is checked, so even a zero time-out returns a
        // line that has already arrived.
        auto newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            auto line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            // Parsing without exceptions marks bad text as discarded; such lines are skipped.
            auto parsed = Json::parse(line, nullptr, false);
            if (parsed.is_discarded())
                continue;
            return parsed;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p { m_out, POLLIN, 0 };
        // A time-out or an interrupted poll goes back to the top, where the deadline decides.
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[4096];
        auto n = read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<Json> HostProcess::next_reply(std::chrono::milliseconds timeout)
{
    auto deadline = SteadyClock::now() + timeout;
    while (true) {
        // The time-out covers the whole wait, not each line: of 10 seconds, 4 spent on events
        // leave 6 for the reply.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        auto line = next(left);
        if (!line)
            return std::nullopt;
        if (!line->contains("event"))
            return line;
        events.push_back(*line);
    }
}

std::optional<Json> HostProcess::request(int id, std::string const& cmd, Json const& args, std::chrono::milliseconds timeout)
{
    if (!send(Json { { "id", id }, { "cmd", cmd }, { "args", args } }.dump()))
        return std::nullopt;
    auto deadline = SteadyClock::now() + timeout;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        auto line = next(left);
        if (!line)
            return std::nullopt;
        if (line->contains("id") && (*line)["id"] == id)
            return line;
        // A reply carrying another id lands here as well as events.
        events.push_back(*line);
    }
}

Json HostProcess::call(int id, std::string const& cmd, Json const& args)
{
    auto reply = request(id, cmd, args);
    if (!reply) {
        ADD_FAILURE() << "no reply to " << cmd;
        // The failure does not stop the test; the caller goes on with a null value.
        return Json();
    }
    return *reply;
}

std::optional<int> HostProcess::wait(std::chrono::milliseconds timeout)
{
    if (m_status)
        return m_status;
    auto deadline = SteadyClock::now() + timeout;
    while (true) {
        int status = 0;
        // WNOHANG makes this a check, repeated every 5 ms. A child can be reaped only once, so the
        // status is kept for later calls.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status_code(status);
            return m_status;
        }
        if (SteadyClock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<int> HostProcess::close_input_and_wait(std::chrono::milliseconds timeout)
{
    if (m_in >= 0) {
        close(m_in);
        // Marks the input as closed, so that send returns false and the destructor does not close
        // the descriptor again.
        m_in = -1;
    }
    return wait(timeout);
}

void HostProcess::kill_now()
{
    if (m_status || m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    // A child that ended on its own just before the signal keeps its real status, and killed()
    // then answers false.
    m_status = status_code(status);
}

bool HostProcess::killed() const { return m_status == 128 + SIGKILL; }

std::int64_t HostProcess::peak_resident_kib() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The text after the six characters of the label is padding, a number and a unit; stoll
        // skips the padding and stops at the unit. A reaped process has no such file, which gives
        // -1.
        if (line.starts_with("VmHWM:"))
            return std::stoll(line.substr(6));
    }
    return -1;
}

} // namespace kolvex::testing
