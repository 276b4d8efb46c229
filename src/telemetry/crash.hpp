#pragma once
// Crash capture: a fatal signal (SEGV, ABRT, BUS, FPE, ILL) writes a short crash record from a
// signal-safe handler into a file opened beforehand; the next start reads the record and sends it
// as a crash event. An uncaught exception is sent at once instead (the process can still send).

#include "common/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::telemetry {

struct CrashRecord {
    int signal = 0; // 0 for an uncaught exception
    std::int64_t unix_time = 0; // seconds
    std::string release;
    std::string reason; // the exception's text; empty for a signal
    std::vector<std::uintptr_t> frames;
};

// "$XDG_STATE_HOME/com.velmora.app/crash" (~/.local/state when the variable is unset or relative).
std::filesystem::path default_crash_dir();

// Prepares the record file "<pid>.crash" in `dir` (made 0700 when missing) and installs the
// handlers on an alternate signal stack. After the record is written the signal takes its default
// course (the process dies as it would have). Call once.
Result<void, std::string> install_crash_handler(std::filesystem::path const& dir, std::string_view release);

// Removes this run's record file (an orderly end: nothing crashed).
void remove_crash_file();

// The name of a fatal signal ("SIGSEGV"), or "signal N".
std::string signal_name(int signal);

// Reads a record as the handler writes it; none when it is not one.
std::optional<CrashRecord> parse_crash_record(std::string_view text);

// The records earlier runs left in `dir`. Each file read is removed, and so are empty files of
// runs that ended without a crash (those of a process still running are left alone).
std::vector<CrashRecord> take_crash_records(std::filesystem::path const& dir);

}
