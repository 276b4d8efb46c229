#pragma once
// What the store keeps of a worklog write that Jira refused for good.
//
// A write Jira answers with a refusal that no retry can change (a bad value, no permission, no such
// issue) would otherwise stay at the head of the queue for ever and hold back what is queued behind
// it. The flush ends such a row here instead: it leaves the queue, and the worklog's row shows the
// refusal ("failed" or "gone", with the error text in `sync_error`) until the user deals with it.
// Nothing the user wrote is dropped: a refused create keeps its row with the user's values.

#include "cache/queue.hpp"

#include <string_view>

namespace kolvex::cache {

enum class Refusal {
    Failed, // Jira refused the write
    Gone,   // Jira no longer has the worklog (an edit answered 404)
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

} // namespace kolvex::cache
