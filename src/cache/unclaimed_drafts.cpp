/*
 * Stores stopped timer runs as rows that wait until someone claims them by id. A run enters
 * through one transaction that also deletes the active timer row, so it is in one table or the
 * other. Listing leaves the rows in place, and a later claim by id deletes them one at a time.
 */
#include "cache/unclaimed_drafts.hpp"

namespace kolvex::cache {

StoreResult<std::int64_t> keep_stopped_run(Db& db, std::int64_t started_at_ms, std::int64_t duration_sec,
    std::optional<std::string> const& comment)
{
    auto now = db.now_ms();
    auto guard = db.lock();
    auto tx = TRY(Transaction::begin(guard, Transaction::Mode::Immediate));
    std::int64_t id = 0;
    {
        // RETURNING makes the insert yield one row, so the first step both writes the run and
        // exposes its id.
        auto inserted = TRY(guard.query("INSERT INTO unclaimed_drafts (started_at_ms, duration_sec, comment, created_at_ms) "
                                        "VALUES (?1, ?2, ?3, ?4) RETURNING id",
            started_at_ms, duration_sec, comment, now));
        if (!TRY(inserted.step()))
            return make_error(StoreError { 0, "the kept run got no id" });
        id = TRY(inserted.int64(0));
        // The step above stopped at the returned row. This takes the insert to its end, and the
        // block closes the statement before the commit.
        TRY(inserted.run());
    }
    TRY(guard.run("DELETE FROM active_timer WHERE id = 1"));
    TRY(tx.commit());
    return id;
}

StoreResult<std::vector<UnclaimedDraft>> list_unclaimed_drafts(Db& db)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query(
        "SELECT id, started_at_ms, duration_sec, comment, created_at_ms FROM unclaimed_drafts ORDER BY id"));
    std::vector<UnclaimedDraft> drafts;
    while (TRY(statement.step())) {
        drafts.push_back({
            .id = TRY(statement.int64(0)),
            .started_at_ms = TRY(statement.int64(1)),
            .duration_sec = TRY(statement.int64(2)),
            .comment = TRY(statement.optional_text(3)),
            .created_at_ms = TRY(statement.int64(4)),
        });
    }
    return drafts;
}

StoreResult<bool> claim_unclaimed_draft(Db& db, std::int64_t id)
{
    auto guard = db.lock();
    TRY(guard.run("DELETE FROM unclaimed_drafts WHERE id = ?1", id));
    // The count belongs to the DELETE above because the lock is still held: 1 for the first claim
    // of an id, 0 for a repeat.
    return guard.changes() > 0;
}

} // namespace kolvex::cache
