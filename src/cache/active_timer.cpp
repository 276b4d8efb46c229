/*
 * Reads, writes and deletes one timer row under the fixed id 1, and looks up the start of a
 * finished run in a second table, all under the store lock.
 */
#include "cache/active_timer.hpp"

namespace kolvex::cache {

StoreResult<std::optional<ActiveTimerRow>> load_active_timer(Db& db)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query("SELECT issue_key, issue_id, started_at, comment FROM active_timer WHERE id = 1"));
    if (!TRY(statement.step()))
        return std::optional<ActiveTimerRow> {};
    return std::optional<ActiveTimerRow> { ActiveTimerRow {
        .issue_key = TRY(statement.optional_text(0)),
        .issue_id = TRY(statement.optional_text(1)),
        .started_at = TRY(statement.int64(2)),
        .comment = TRY(statement.optional_text(3)),
    } };
}

StoreResult<void> save_active_timer(Db& db, std::optional<std::string> const& issue_key,
    std::optional<std::string> const& issue_id, std::int64_t started_at, std::optional<std::string> const& comment)
{
    auto guard = db.lock();
    // The fixed id makes a second save replace the whole row, so an absent comment clears the one
    // saved before.
    return guard.run("INSERT OR REPLACE INTO active_timer (id, issue_key, issue_id, started_at, comment) "
                     "VALUES (1, ?1, ?2, ?3, ?4)",
        issue_key, issue_id, started_at, comment);
}

StoreResult<void> save_active_timer(Db& db, timer::ActiveTimer const& timer)
{
    // Takes no lock here: the overload it calls does, and the lock is not re-entrant.
    return save_active_timer(db, timer.issue_key, timer.issue_id, timer.started_at, timer.comment);
}

StoreResult<void> clear_active_timer(Db& db)
{
    auto guard = db.lock();
    return guard.run("DELETE FROM active_timer WHERE id = 1");
}

StoreResult<bool> timer_run_ended(Db& db, std::int64_t started_at_ms)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query("SELECT 1 FROM ended_timers WHERE started_at_ms = ?1 LIMIT 1", started_at_ms));
    // step() is true when a row came back, so the row's existence is the whole answer.
    return TRY(statement.step());
}

} // namespace kolvex::cache
