#pragma once
// What the store keeps of a worklog write that Jira refused for good.
//
// A write Jira answers with a refusal that no retry can change (a bad value, no permission, no such
// issue) would otherwise stay at the head of the queue for ever and hold back what is queued behind
// it. The flush ends such a row here instead: it leaves the queue, and the worklog's row shows the
// refusal ("failed" or "gone", with the error text in `sync_error`) until the user deals with it.
// Nothing the user wrote is dropped: a refused create keeps its row with the user's values.
// A queue row the flush cannot even read is set aside the same way, without a request.

#include "cache/queue.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::cache {

enum class Refusal {
    Failed, // Jira refused the write
    Gone, // Jira no longer has the worklog (an edit answered 404)
};

// Ends the in-flight queue row `op`, which Jira refused for good with `error`, in one transaction:
//   create: the new worklog never reached Jira. Its row becomes "failed"; what was queued on it
//           behind the create goes too: edits (their values are in the row already), a delete
//           (the row is removed: Jira never had it), a move (its new worklog becomes "failed" in
//           turn, the source row is removed);
//   move:   its create step was refused: the new worklog is handled as a refused create, and the
//           source worklog, which Jira still holds unchanged, shows again as it stands in Jira
//           ("synced", or the state of what is still queued for it);
//   update: the row becomes `refusal` ("failed", or "gone") unless more is queued for it;
//   delete: Jira still holds the worklog: the row shows again as "failed" unless more is queued.
// Any other operation only leaves the queue. A failure changes nothing (the row stays in flight).
StoreResult<void> end_refused_write(Db& db, PendingOp const& op, std::string_view error, Refusal refusal);

// A queue row that could not be read (a value of the wrong type) and was set aside.
struct SetAsideRow {
    std::int64_t id { 0 };
    std::string reason;

    bool operator==(SetAsideRow const&) const = default;
};

// Sets aside every queued row that map_pending_row cannot read, so that one damaged row does not
// stop the rows around it: its status becomes "failed" (counted by pending_summary, never listed
// again) and `last_error` says why. Returns the rows set aside, in queue order; none when every
// row reads.
StoreResult<std::vector<SetAsideRow>> set_aside_unreadable_rows(Db& db);

} // namespace kolvex::cache
