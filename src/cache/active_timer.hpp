#pragma once
// The persisted running timer: the single row (id 1) of active_timer mirrors the shared timer
// state, so that a timer survives the end of the program and goes on from its original start at
// the next start-up. The timer commands keep the row in step with the state.

#include "cache/db.hpp"
#include "timer/timer.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kolvex::cache {

// The row as loaded; a NULL column is an absent field.
struct ActiveTimerRow {
    std::optional<std::string> issue_key;
    std::optional<std::string> issue_id;
    std::int64_t started_at { 0 }; // ms
    std::optional<std::string> comment;

    timer::ActiveTimer to_active_timer() const { return { issue_key, issue_id, started_at, comment }; }
    bool operator==(ActiveTimerRow const&) const = default;
};

// The persisted timer; none when no timer is stored. A start that is not a whole number fails.
StoreResult<std::optional<ActiveTimerRow>> load_active_timer(Db& db);

// Stores the running timer as the one row, replacing any earlier one; absent values as NULL.
StoreResult<void> save_active_timer(Db& db, std::optional<std::string> const& issue_key,
    std::optional<std::string> const& issue_id, std::int64_t started_at, std::optional<std::string> const& comment);
StoreResult<void> save_active_timer(Db& db, timer::ActiveTimer const& timer);

// Removes the row; removing nothing is a success.
StoreResult<void> clear_active_timer(Db& db);

// Whether a run of the timer that started at this instant ended here: its row was removed (a stop
// however made, a drop, a discard) or replaced by one with another start. The store keeps the
// starts of the last 200 such runs, written by triggers in the same transaction as the row's
// removal, so a run booked at the exit is known at the next start. The running-timer mirror of
// the user's account may still describe such a run (the stop was made where the mirror is not
// written, or the program ended before it was); it must not start it again.
StoreResult<bool> timer_run_ended(Db& db, std::int64_t started_at_ms);

} // namespace kolvex::cache
