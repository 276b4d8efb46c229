#pragma once
// Crash points: the places where an end of the process matters for what reaches Jira, each
// committed store write and each side of every Jira request. In the product they cost one relaxed
// load and do nothing. A test harness (kolvex-test-host, only) arms them: the points are numbered
// in the order the process reaches them, each is written to a trace, and the process kills itself
// with SIGKILL at the chosen one, leaving the store file exactly as a crash there would.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace kolvex::crash {

namespace detail {
extern std::atomic<bool> armed;
void reached(std::string_view where) noexcept;
}

inline bool armed() noexcept { return detail::armed.load(std::memory_order_relaxed); }

// One place; `where` names it in the trace ("store: UPDATE pending_writes", "jira: before POST /...").
inline void point(std::string_view where) noexcept
{
    if (armed())
        detail::reached(where);
}

// Test harness only. Numbers every point from 1 on; writes "N where" lines to `trace_path` (when
// not empty) as each is reached; at point `kill_at` (when above 0) sends SIGKILL to the process.
void arm(std::int64_t kill_at, std::string const& trace_path);

} // namespace kolvex::crash
