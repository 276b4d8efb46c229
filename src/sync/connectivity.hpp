#pragma once
// The application's one belief about whether the Jira site is reachable, the connectivity loop,
// and the small events the sync engine sends to the pages.
//
// The belief changes only on the outcome of real requests: a network failure makes it offline
// (set_online(false)), any answer from Jira makes it online. While offline the loop asks Jira for
// the current user every probe period; while online it starts a flush when writes are waiting.

#include "cache/queue.hpp"
#include "common/json.hpp"
#include "state/app_context.hpp"

#include <asio.hpp>

#include <string_view>

namespace kolvex::sync {

// {"online", "since"}.
Json connectivity_dto(Connectivity const& state);
// {"count", "failed"}.
Json pending_count_dto(cache::PendingSummary const& summary);

// A copy of the state, read under its lock.
Connectivity get_connectivity(Guarded<Connectivity> const& state);

bool is_online(AppContext& app);

// Reports the outcome of a Jira request: false after a network failure, true after any answer.
// A change is stored with the current time and announced with "connectivity-changed"; the event is
// enqueued while the state's lock is held, so events reach the pages in the order of the changes
// even when several tasks report at once. Going online also starts a flush. No change: nothing.
void set_online(AppContext& app, bool online);

// Reads the queue counts and emits "pending-writes-changed"; nothing on a store error or without
// a store. Reading and emitting are serialised, so the last count the pages see is the newest.
void emit_pending_count(AppContext& app);

// The counts for "get_pending_writes_summary" for the stored connection (rows queued for another
// site or account counted apart, as "otherSites"); a store error (or no store) gives zeros.
Json get_pending_writes_summary(cache::Db* db);

// "worklog-reconciled" {"tempId", "realId"}: a local id got its Jira id.
void emit_reconciled(AppContext& app, std::string_view local_id, std::string_view jira_id);

// "sync-warning" {"message", "issueKey"}: a move reached Jira only in part. The key is the row's
// issue key, else its old issue key (a move names the issue it leaves there), else null.
void emit_warning(AppContext& app, cache::PendingOp const& op, std::string_view message);

// One cycle of the connectivity loop (exposed for tests).
asio::awaitable<void> probe_once(AppContext& app);

// Starts the connectivity loop: a cycle at once, then one every probe period, until shutdown.
void spawn_probe_loop(AppContext& app);

} // namespace kolvex::sync
