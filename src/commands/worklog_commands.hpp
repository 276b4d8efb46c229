#pragma once
// The store side of the worklog writes: each routine applies one change to the local worklog rows
// and queues it for Jira in one store transaction (cache/queue.hpp), for the Jira site whose
// connection is stored at that moment (jira::stored_site_identity), then tells the pages
// ("worklog-saved" with a start in ms, then "pending-writes-changed"). None talks to Jira; the
// commands start a flush after a routine succeeded, and the stop routine of the timer queues its
// runs through enqueue_create_offline.
//
// A failed routine returns the store's error text and has changed nothing (the enqueue is one
// transaction) and emitted nothing. The lookups around the enqueue (issue key, stored start and
// comment, account id) are separate store operations whose failures fall back as described.

#include "cache/db.hpp"
#include "cache/queue.hpp"
#include "common/result.hpp"
#include "state/app_context.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::commands {

// An edit or move of a worklog whose create Jira refused for good: it exists only here, so only a
// delete (which removes it) can be done with it.
inline constexpr std::string_view REFUSED_WORKLOG_ERROR = "worklog was refused by Jira";

// A new worklog on the issue: the key comes from the issue cache, or is the id itself when the
// cache does not know the issue (or cannot be read); the author is current_account_id. Records
// the issue as recently used. Returns the local id ("tmp_N").
// With StoredTimer::Clear (the stop routine) the stored timer row goes in the same transaction.
Result<std::string, std::string> enqueue_create_offline(AppContext& app, cache::Db& db, std::string_view issue_id,
    std::int64_t started_at_ms, std::uint64_t duration_sec, std::optional<std::string> const& comment,
    cache::StoredTimer timer = cache::StoredTimer::Keep);

// An edit of a worklog. Without a start the stored start stays (and Jira keeps its own); without
// a comment the stored comment is kept. "worklog-saved" carries the given start, else the stored
// one, else 0.
Result<void, std::string> enqueue_update_offline(AppContext& app, cache::Db& db, std::string_view issue_id,
    std::string_view worklog_id, std::optional<std::int64_t> started_at_ms, std::uint64_t duration_sec,
    std::optional<std::string> const& comment);

// A delete of a worklog. "worklog-saved" carries its start as stored before the delete, else 0.
// A worklog Jira never had (its create was refused) or no longer has ("gone") only leaves the
// store; nothing is queued.
Result<void, std::string> enqueue_delete_offline(AppContext& app, cache::Db& db, std::string_view issue_id,
    std::string_view worklog_id);

// A move of a worklog to another issue, whose key comes from the cache or is its id. Records the
// new issue as recently used. Returns the id under which the worklog now stands locally.
Result<std::string, std::string> enqueue_move_offline(AppContext& app, cache::Db& db, std::string_view old_issue_id,
    std::string_view old_worklog_id, std::string_view old_issue_key, std::string_view new_issue_id,
    std::int64_t started_at_ms, std::uint64_t duration_sec, std::optional<std::string> const& comment);

// The current Jira account id: the shared account state when it holds one, else the setting
// "account_id", else the empty text. Never fails; the account lock is held only for the copy.
std::string current_account_id(AppContext& app, cache::Db& db);

} // namespace kolvex::commands
