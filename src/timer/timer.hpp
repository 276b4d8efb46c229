#pragma once
// The timer model: the running timer and its wire record.
//
// At most one timer runs at a time. The shared timer state (an optional ActiveTimer behind its own
// lock) lives with the rest of the shared state; this header gives the record it holds and the
// record the interface receives for it. The persisted copy of the running timer is the row of the
// store's active_timer table (cache/active_timer.hpp).

#include "common/json.hpp"
#include "timer/clock.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kolvex::timer {

// The running timer. A timer started without an issue has neither key nor id.
struct ActiveTimer {
    std::optional<std::string> issue_key;
    std::optional<std::string> issue_id;
    std::int64_t started_at { 0 }; // ms
    std::optional<std::string> comment;

    bool operator==(ActiveTimer const&) const = default;
};

// The timer state as the interface receives it: {"isRunning", "issueKey", "issueId", "startedAt",
// "comment"}, always all five keys, in this order, absent values as null.
struct TimerStateDto {
    bool is_running { false };
    std::optional<std::string> issue_key;
    std::optional<std::string> issue_id;
    std::optional<std::int64_t> started_at;
    std::optional<std::string> comment;

    // Built from a copy of the shared state's timer, taken by the caller under the timer lock.
    static TimerStateDto from(std::optional<ActiveTimer> const& timer);

    Json to_json() const;
    // Compact JSON text, keys in the order above.
    std::string dump() const;

    bool operator==(TimerStateDto const&) const = default;
};

} // namespace kolvex::timer
