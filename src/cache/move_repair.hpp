#pragma once
// Repair of a move that reached Jira only in part: the worklog exists on its new issue, but the
// old one could not be deleted because Jira was out of reach. Keeping the move's queue row for a
// plain delete of the old worklog lets the next flush finish the job instead of leaving the time
// booked twice.

#include "cache/db.hpp"

#include <cstdint>

namespace kolvex::cache {

// Turns the queue row `id` (a move, in flight) into a queued delete of its source worklog: op
// "delete" on the row's `issue_id` and `worklog_id`, owned by that worklog (`local_worklog_id` =
// `worklog_id`, so edits of the moved worklog never fold into it), due at once, attempts + 1, the
// move's target cleared. The source worklog's row keeps its "pending_delete" state. A row that is
// no longer in flight is left alone.
StoreResult<void> requeue_move_as_delete(Db& db, std::int64_t id);

} // namespace kolvex::cache
