/*
 * Turns a half-finished move's queue row into a delete in a single conditional UPDATE, so no
 * explicit transaction is needed.
 */
#include "cache/move_repair.hpp"

namespace kolvex::cache {

StoreResult<void> requeue_move_as_delete(Db& db, std::int64_t id)
{
    auto guard = db.lock();
    // The WHERE makes a repeat call a no-op: the first leaves op 'delete' and status 'queued', so
    // attempts rises only once, say 2 to 3.
    return guard.run("UPDATE pending_writes SET op = 'delete', local_worklog_id = worklog_id, new_issue_id = NULL, "
                     "new_issue_key = NULL, status = 'queued', attempts = attempts + 1, next_attempt_ms = NULL, "
                     "updated_at_ms = ?2 WHERE id = ?1 AND op = 'move' AND status = 'in_flight'",
        id, guard.now_ms());
}

} // namespace kolvex::cache
