#include "telemetry/crash.hpp"

#include "common/user_folders.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kolvex::telemetry {

namespace {

constexpr int fatal_signals[] = { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL };
constexpr char record_magic[] = "kolvex-crash 1\n";
constexpr std::size_t max_frames = 64;

// What the handler needs, prepared before any crash: it may not allocate or lock.
int crash_fd = -1;
char crash_path[4096] = {};
char release_line[128] = {};
std::size_t release_line_size = 0;
volatile sig_atomic_t handling = 0;

// Writes all of `size` bytes, as far as the descriptor takes them.
void write_all(int fd, char const* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Decimal or hexadecimal text of `value` into `out` (at least 24 bytes); answers the length.
std::size_t format_number(char* out, std::uint64_t value, int base)
{
    char digits[24];
    std::size_t n = 0;
    do {
        unsigned digit = static_cast<unsigned>(value % static_cast<unsigned>(base));
        digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= static_cast<unsigned>(base);
    } while (value != 0 && n < sizeof digits);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

void write_line(int fd, char const* label, std::uint64_t value, int base)
{
    char line[64];
    std::size_t size = std::strlen(label);
    std::memcpy(line, label, size);
    if (base == 16) {
        line[size++] = '0';
        line[size++] = 'x';
    }
    size += format_number(line + size, value, base);
    line[size++] = '\n';
    write_all(fd, line, size);
}

void on_fatal_signal(int signal, siginfo_t*, void*)
{
    if (!handling) {
        handling = 1;
        int fd = crash_fd;
        if (fd >= 0) {
            timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            write_all(fd, record_magic, sizeof record_magic - 1);
            write_all(fd, release_line, release_line_size);
            write_line(fd, "signal ", static_cast<std::uint64_t>(signal), 10);
            write_line(fd, "time ", static_cast<std::uint64_t>(now.tv_sec), 10);
            void* frames[max_frames];
            int count = backtrace(frames, static_cast<int>(max_frames));
            for (int i = 0; i < count; ++i)
                write_line(fd, "frame ", reinterpret_cast<std::uintptr_t>(frames[i]), 16);
            write_all(fd, "end\n", 4);
            fsync(fd);
        }
    }
    // The handler was installed to run once (SA_RESETHAND): the signal, raised again, now ends the
    // process as it would have without us (with a core dump where the system keeps them).
    raise(signal);
}

bool process_alive(long pid)
{
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}

std::filesystem::path default_crash_dir() { return state_folder() / "crash"; }

Result<void, std::string> install_crash_handler(std::filesystem::path const& dir, std::string_view release)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return make_error("cannot make the crash folder: " + ec.message());
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);

    std::string path = (dir / (std::to_string(getpid()) + ".crash")).string();
    if (path.size() >= sizeof crash_path)
        return make_error(std::string("the crash folder's path is too long"));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return make_error("cannot open the crash record: " + std::string(std::strerror(errno)));
    std::memcpy(crash_path, path.c_str(), path.size() + 1);
    std::string line = "release " + std::string(release.substr(0, 100)) + "\n";
    std::memcpy(release_line, line.data(), line.size());
    release_line_size = line.size();
    crash_fd = fd;

    // backtrace() loads its unwinder on first use; that must not happen inside the handler.
    void* warm_up[2];
    (void)backtrace(warm_up, 2);

    static std::vector<char> alternate_stack(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
    stack_t stack {};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    if (sigaltstack(&stack, nullptr) != 0)
        return make_error("cannot set the signal stack: " + std::string(std::strerror(errno)));
    struct sigaction action { };
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : fatal_signals)
        sigaction(signal, &action, nullptr);
    return {};
}

void remove_crash_file()
{
    if (crash_fd < 0)
        return;
    int fd = crash_fd;
    crash_fd = -1;
    close(fd);
    unlink(crash_path);
}

std::string signal_name(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal " + std::to_string(signal);
    }
}

std::optional<CrashRecord> parse_crash_record(std::string_view text)
{
    if (!text.starts_with(record_magic))
        return std::nullopt;
    text.remove_prefix(sizeof record_magic - 1);
    CrashRecord record;
    bool has_signal = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        auto space = line.find(' ');
        std::string_view key = line.substr(0, space);
        std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        auto number = [&](int base, auto& out) {
            std::string_view digits = value;
            if (base == 16 && digits.starts_with("0x"))
                digits.remove_prefix(2);
            auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out, base);
            return error == std::errc() && ptr == digits.data() + digits.size() && !digits.empty();
        };
        if (key == "release") {
            record.release = std::string(value);
        } else if (key == "signal") {
            has_signal = number(10, record.signal);
        } else if (key == "time") {
            if (!number(10, record.unix_time))
                return std::nullopt;
        } else if (key == "frame") {
            std::uintptr_t address = 0;
            if (number(16, address))
                record.frames.push_back(address);
        } else if (key == "end") {
            return has_signal ? std::optional<CrashRecord>(std::move(record)) : std::nullopt;
        }
    }
    // A record cut short (the handler died while writing) still says which signal it was.
    return has_signal ? std::optional<CrashRecord>(std::move(record)) : std::nullopt;
}

std::vector<CrashRecord> take_crash_records(std::filesystem::path const& dir)
{
    std::vector<CrashRecord> records;
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator(dir, ec)) {
        auto path = entry.path();
        if (path.extension() != ".crash" || !entry.is_regular_file(ec))
            continue;
        long pid = std::strtol(path.stem().c_str(), nullptr, 10);
        auto size = entry.file_size(ec);
        if (ec)
            continue;
        if (size == 0) {
            if (!process_alive(pid) || pid == getpid())
                std::filesystem::remove(path, ec);
            continue;
        }
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        if (auto record = parse_crash_record(text.str()))
            records.push_back(std::move(*record));
        std::filesystem::remove(path, ec);
    }
    return records;
}

}
