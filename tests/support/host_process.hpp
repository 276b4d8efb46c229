#pragma once
// kolvex-test-host as a child process spoken to in JSON lines: start it on a store and a home
// folder, send requests, read replies and events, end it by closing its input or with SIGKILL.

#include "common/json.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kolvex::testing {

class HostProcess {
public:
    // Starts `executable` with --store, --home, --timing-scale and then `extra` arguments.
    HostProcess(std::string const& executable, std::filesystem::path const& store, std::filesystem::path const& home,
        double timing_scale = 0.01, std::vector<std::string> const& extra = {});
    ~HostProcess(); // kills the process when it still runs
    HostProcess(HostProcess const&) = delete;
    HostProcess& operator=(HostProcess const&) = delete;

    pid_t pid() const { return m_pid; }

    // Writes one line; false when the process no longer reads.
    bool send(std::string const& line);
    // The next line the process writes within the time-out; none at the end of its output (it
    // ended) or when the time ran out.
    std::optional<Json> next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The next line that is not an event; events read on the way are kept in `events`.
    std::optional<Json> next_reply(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends a request and answers its reply line; none when the process ended (or stayed silent
    // past the time-out) first. Events written in between are kept in `events`.
    std::optional<Json> request(int id, std::string const& cmd, Json const& args = Json::object(),
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // As request, failing the calling test when no reply comes.
    Json call(int id, std::string const& cmd, Json const& args = Json::object());

    // Closes the input (the host then shuts down) and waits; its exit status (128 + signal when a
    // signal ended it), or none when it has not ended in time.
    std::optional<int> close_input_and_wait(std::chrono::milliseconds timeout);
    // Sends SIGKILL, as kill -9 does, and reaps the process.
    void kill_now();
    // Waits for the process to end by itself; its status as above, or none in time.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Whether it ended by SIGKILL (a crash point reached, or kill_now).
    bool killed() const;
    // The most memory the process has held so far (its peak resident set), in KiB; -1 when it
    // cannot be read.
    std::int64_t peak_resident_kib() const;

    std::vector<Json> events;

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::optional<int> m_status;
};

} // namespace kolvex::testing
