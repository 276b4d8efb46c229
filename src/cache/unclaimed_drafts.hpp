#pragma once
// Ticketless runs that a stop kept: a timer without an issue that ran a minute or more cannot be
// booked to Jira, so its stop records it here, in the same transaction that clears the stored
// timer, until the main page has made it a draft of the user's account and claims it. Whoever
// stops the timer (a page, the tray menu, the exit, the browser extension, a start over it), the
// run survives a crash or an exit before any page heard of it.

#include "cache/db.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolvex::cache {

struct UnclaimedDraft {
    std::int64_t id { 0 };
    std::int64_t started_at_ms { 0 };
    std::int64_t duration_sec { 0 };
    std::optional<std::string> comment;
    std::int64_t created_at_ms { 0 };

    bool operator==(UnclaimedDraft const&) const = default;
};

// Records a stopped run and removes the stored timer row, in one transaction; the new id. A
// failure changes neither.
StoreResult<std::int64_t> keep_stopped_run(Db& db, std::int64_t started_at_ms, std::int64_t duration_sec,
    std::optional<std::string> const& comment);

// Every kept run not claimed yet, oldest first.
StoreResult<std::vector<UnclaimedDraft>> list_unclaimed_drafts(Db& db);

// Removes one kept run; whether there was one with that id (claiming twice is no error).
StoreResult<bool> claim_unclaimed_draft(Db& db, std::int64_t id);

} // namespace kolvex::cache
