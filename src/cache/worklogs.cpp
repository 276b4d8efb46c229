/*
 * Reads cached worklogs, merges fetched ones into them and records which ranges and issues were
 * fetched in full. List reads share one column list and one row reader, which fills a view over
 * the statement's buffers that is then copied or handed to a callback. A merge passes each fetched
 * item through a chain of checks that let local state win, commits the accepted ones, and then
 * optionally prunes unlisted rows under the same lock. Range coverage lives in its own table,
 * while issue coverage is kept as settings.
 */
#include "cache/worklogs.hpp"

#include "cache/number_text.hpp"
#include "cache/settings.hpp"

#include <algorithm>
#include <string>

namespace kolvex::cache {

namespace {

// The column numbers follow the order of WORKLOG_COLUMNS, so a change there must be repeated here.
// The texts borrow the statement's memory and end with its next step. On an error the view is left
// partly filled, with the fields before the bad column already overwritten.
StoreResult<void> read_worklog_view(Statement const& row, WorklogView& worklog)
{
    worklog.worklog_id = TRY(row.text_view(0));
    worklog.client_id = TRY(row.optional_text_view(1));
    worklog.issue_id = TRY(row.text_view(2));
    worklog.issue_key = TRY(row.text_view(3));
    worklog.author_account_id = TRY(row.text_view(4));
    worklog.started_at_ms = TRY(row.int64(5));
    worklog.duration_sec = TRY(row.int64(6));
    worklog.comment = TRY(row.optional_text_view(7));
    worklog.updated_at_ms = TRY(row.int64(8));
    worklog.sync_state = TRY(row.text_view(9));
    worklog.sync_error = TRY(row.optional_text_view(10));
    return {};
}

std::optional<std::string> copy_of(std::optional<std::string_view> text)
{
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Turns borrowed texts into owned ones so the row can outlive the statement. The values are given
// by position, so their order must match the field order of CachedWorklog; several neighbours are
// strings, and a swap would still compile.
CachedWorklog copy_of(WorklogView const& row)
{
    return { std::string(row.worklog_id), copy_of(row.client_id), std::string(row.issue_id), std::string(row.issue_key),
        std::string(row.author_account_id), row.started_at_ms, row.duration_sec, copy_of(row.comment), row.updated_at_ms,
        std::string(row.sync_state), copy_of(row.sync_error) };
}

// Reads the row straight into its place in a list.
StoreResult<void> read_worklog_row(Statement const& row, CachedWorklog& worklog)
{
    WorklogView view;
    TRY(read_worklog_view(row, view));
    worklog = copy_of(view);
    return {};
}

// `rest` is joined to the SQL as it stands, so callers pass fixed text and leave their values to
// numbered parameters.
std::string select_worklogs(std::string_view rest)
{
    std::string sql = "SELECT ";
    sql += WORKLOG_COLUMNS;
    sql += " FROM worklogs ";
    sql += rest;
    return sql;
}

// Each row is first added empty and then filled in place. If reading it fails, the error returns
// and the whole list is dropped, so no caller sees a half-filled row.
template<typename... Args>
StoreResult<std::vector<CachedWorklog>> list_worklogs(Db& db, std::string const& sql, Args const&... args)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query(sql, args...));
    std::vector<CachedWorklog> rows;
    while (TRY(statement.step()))
        TRY(read_worklog_row(statement, rows.emplace_back()));
    return rows;
}

template<typename... Args>
StoreResult<std::vector<WorklogIssue>> list_issues(Db& db, std::string_view sql, Args const&... args)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query(sql, args...));
    std::vector<WorklogIssue> issues;
    while (TRY(statement.step()))
        issues.push_back(WorklogIssue { TRY(statement.text(0)), TRY(statement.text(1)) });
    return issues;
}

} // namespace

StoreResult<CachedWorklog> map_worklog_row(Statement const& row)
{
    CachedWorklog worklog;
    TRY(read_worklog_row(row, worklog));
    return worklog;
}

StoreResult<void> for_each_worklog_in_range(Db& db, std::int64_t start_ms, std::int64_t end_ms,
    std::function<void(WorklogView const&)> const& each)
{
    static std::string const sql = select_worklogs("WHERE started_at_ms >= ?1 AND started_at_ms <= ?2 "
                                                   "AND sync_state <> 'pending_delete' ORDER BY started_at_ms DESC");
    auto guard = db.lock();
    auto statement = TRY(guard.query_kept(sql, start_ms, end_ms));
    // One view serves all rows. Each read assigns all eleven fields, absent optionals included, so
    // nothing carries over from the row before.
    WorklogView row;
    while (TRY(statement.step())) {
        TRY(read_worklog_view(statement, row));
        // Runs with the lock held and the statement still on this row. The next step invalidates
        // the texts, so a callback that keeps them must copy them.
        each(row);
    }
    return {};
}

StoreResult<std::vector<CachedWorklog>> get_worklogs_in_range(Db& db, std::int64_t start_ms, std::int64_t end_ms)
{
    std::vector<CachedWorklog> rows;
    TRY(for_each_worklog_in_range(db, start_ms, end_ms, [&rows](WorklogView const& row) {
        rows.push_back(copy_of(row));
    }));
    return rows;
}

StoreResult<std::vector<CachedWorklog>> get_worklogs_for_issue_id(Db& db, std::string_view issue_id)
{
    static std::string const sql = select_worklogs(
        "WHERE issue_id = ?1 AND sync_state <> 'pending_delete' ORDER BY started_at_ms DESC");
    return list_worklogs(db, sql, issue_id);
}

StoreResult<std::vector<CachedWorklog>> get_worklogs_for_issue_key(Db& db, std::string_view issue_key)
{
    static std::string const sql = select_worklogs(
        "WHERE issue_key = ?1 AND sync_state <> 'pending_delete' ORDER BY started_at_ms DESC");
    return list_worklogs(db, sql, issue_key);
}

StoreResult<std::optional<std::int64_t>> get_worklog_started_ms(Db& db, std::string_view worklog_id)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query("SELECT started_at_ms FROM worklogs WHERE worklog_id = ?1", worklog_id));
    if (!TRY(statement.step()))
        return std::optional<std::int64_t> {};
    return std::optional<std::int64_t> { TRY(statement.int64(0)) };
}

StoreResult<std::optional<CachedWorklog>> get_worklog(Db& db, std::string_view worklog_id)
{
    static std::string const sql = select_worklogs("WHERE worklog_id = ?1");
    auto rows = TRY(list_worklogs(db, sql, worklog_id));
    if (rows.empty())
        return std::optional<CachedWorklog> {};
    return std::optional<CachedWorklog> { std::move(rows.front()) };
}

StoreResult<bool> is_worklog_known(Db& db, std::string_view worklog_id)
{
    auto guard = db.lock();
    // The one bound value is compared with both columns, as ?1 appears twice. LIMIT 1 is enough
    // because the answer is just whether a row came back.
    auto statement = TRY(guard.query("SELECT 1 FROM worklogs WHERE worklog_id = ?1 OR client_id = ?1 LIMIT 1", worklog_id));
    return TRY(statement.step());
}

StoreResult<std::vector<WorklogIssue>> get_worklog_issue_keys_in_range(Db& db, std::int64_t start_ms,
    std::int64_t end_ms)
{
    return list_issues(db,
        "SELECT DISTINCT issue_id, issue_key FROM worklogs "
        "WHERE started_at_ms >= ?1 AND started_at_ms <= ?2 AND sync_state <> 'pending_delete'",
        start_ms, end_ms);
}

// The last condition keeps a row that is unsynced or recently written. With since_ms 5000, a
// synced row written at 5000 is included and one written at 4999 is not, while a pending_update
// row is included whatever its write time.
StoreResult<std::vector<WorklogIssue>> get_local_worklog_issue_keys_in_range(Db& db, std::int64_t start_ms,
    std::int64_t end_ms,
    std::int64_t since_ms)
{
    return list_issues(db,
        "SELECT DISTINCT issue_id, issue_key FROM worklogs "
        "WHERE started_at_ms >= ?1 AND started_at_ms <= ?2 AND sync_state <> 'pending_delete' "
        "AND (sync_state <> 'synced' OR updated_at_ms >= ?3)",
        start_ms, end_ms, since_ms);
}

namespace {

// Whether a fetched worklog that no row holds is the one a local create with an outstanding answer
// made (see replace_synced_worklogs_for_issue).
StoreResult<bool> made_by_unanswered_create_tx(Transaction const& tx, WorklogUpsert const& item)
{
    // The join demands a queued write for the pending row, and the match is by closeness since the
    // two ids differ. A local start of 100000 matches a fetched start of 160000 but not 160001; a
    // duration of 3600 matches 3541 to 3659.
    auto statement = TRY(tx.guard().query(
        "SELECT COUNT(*) FROM worklogs w JOIN pending_writes p ON p.local_worklog_id = w.worklog_id "
        "WHERE w.sync_state = 'pending_create' AND w.issue_id = ?1 AND w.author_account_id IN (?2, '') "
        "AND abs(w.started_at_ms - ?3) <= 60000 AND abs(w.duration_sec - ?4) <= 59 "
        "AND p.op IN ('create', 'move') AND (p.status = 'in_flight' OR p.sent_at_ms IS NOT NULL)",
        item.issue_id, item.author_account_id, item.started_at_ms, item.duration_sec));
    // COUNT(*) yields one row even when nothing matches, so the result of the step needs no check
    // before the column is read.
    TRY(statement.step());
    return TRY(statement.int64(0)) > 0;
}

StoreResult<bool> deleted_on_request_tx(Transaction const& tx, std::string_view worklog_id)
{
    auto statement = TRY(tx.guard().query("SELECT COUNT(*) FROM deleted_worklogs WHERE worklog_id = ?1", worklog_id));
    TRY(statement.step());
    return TRY(statement.int64(0)) > 0;
}

// Decides item by item, in order, and stops at the first database error. `state` stays empty when
// no row has the id, which separates the checks on an existing row from those on an unknown
// worklog.
StoreResult<void> write_fetched_tx(Transaction const& tx, std::span<WorklogUpsert const> items,
    std::optional<std::int64_t> fetch_started_ms)
{
    auto const& guard = tx.guard();
    for (auto const& item : items) {
        std::optional<std::string> state;
        std::int64_t written_at = 0;
        {
            // The block ends this read before the same row may be replaced below.
            auto read = TRY(guard.query("SELECT sync_state, updated_at_ms FROM worklogs WHERE worklog_id = ?1",
                item.worklog_id));
            if (TRY(read.step())) {
                state = TRY(read.text(0));
                written_at = TRY(read.int64(1));
            }
        }
        // The test is for anything other than synced, so failed and gone rows are kept as well as
        // pending ones.
        if (state && *state != SYNCED)
            continue; // the local change wins until the queue has sent it
        // With a fetch started at 1000, a row written at 1000 is kept and one written at 999 is
        // replaced. Without a start time this check is skipped and a synced row is overwritten.
        if (state && fetch_started_ms && written_at >= *fetch_started_ms)
            continue; // written here after the fetch went out: newer than what it lists
        if (!state && TRY(deleted_on_request_tx(tx, item.worklog_id)))
            continue; // Jira deleted it since the fetch went out
        if (!state && TRY(made_by_unanswered_create_tx(tx, item)))
            continue; // the queue records it under its id once the create's answer is known
        // REPLACE removes the old row and inserts a new one, so a column not named here, such as
        // sync_error, falls back to its default instead of keeping its old value.
        TRY(guard.run("INSERT OR REPLACE INTO worklogs (worklog_id, client_id, issue_id, issue_key, "
                      "author_account_id, started_at_ms, duration_sec, comment, updated_at_ms, sync_state) "
                      "VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'synced')",
            item.worklog_id, item.issue_id, item.issue_key, item.author_account_id, item.started_at_ms,
            item.duration_sec, item.comment, guard.now_ms()));
    }
    return {};
}

} // namespace

StoreResult<void> replace_synced_worklogs_for_issue(Db& db, std::string_view issue_id,
    std::span<WorklogUpsert const> items, Prune prune,
    std::optional<std::int64_t> fetch_started_ms)
{
    auto guard = db.lock();
    {
        // The writes share one transaction only so that they share one sync to disk (one each
        // would hold the store lock for seconds on an issue with a thousand worklogs). It is
        // committed even when an item fails: the items before it stay written, as they would
        // one by one.
        auto tx = TRY(Transaction::begin(guard));
        auto written = write_fetched_tx(tx, items, fetch_started_ms);
        auto committed = tx.commit();
        // An item's error is reported ahead of a commit error. Either one returns before the
        // prune, so rows are not deleted on the strength of a merge that did not finish.
        if (written.is_error())
            return written;
        TRY(std::move(committed));
    }
    if (prune == Prune::No)
        return {};

    // The ids go in as numbered parameters ?3, ?4, ...: the generated text holds placeholders only.
    std::string sql = "DELETE FROM worklogs WHERE issue_id = ?1 AND sync_state = 'synced' AND updated_at_ms < ?2";
    // Two items give "NOT IN (?3,?4)". With no items the clause is left out, and every synced row
    // of the issue older than the cutoff is deleted.
    if (!items.empty()) {
        sql += " AND worklog_id NOT IN (";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0)
                sql += ',';
            sql += '?';
            sql += std::to_string(i + 3);
        }
        sql += ')';
    }
    auto statement = TRY(guard.prepare(sql));
    TRY(statement.bind(1, issue_id));
    // A row written after the fetch went out is newer than the fetch, however long it took.
    auto cutoff = guard.now_ms() - PRUNE_GRACE_MS;
    // The earlier of the two times wins. At now 500000 the grace gives 440000; a fetch started at
    // 400000 lowers the cutoff to that, so a row written at 420000 survives. A fetch started at
    // 480000 leaves it at 440000.
    if (fetch_started_ms)
        cutoff = std::min(cutoff, *fetch_started_ms);
    TRY(statement.bind(2, cutoff));
    // The offset of 3 must match the placeholders generated above, since ?1 and ?2 hold the issue
    // and the cutoff.
    for (std::size_t i = 0; i < items.size(); ++i)
        TRY(statement.bind(static_cast<int>(i + 3), items[i].worklog_id));
    // The prune runs after the merge's commit, so its failure leaves the merged rows in place.
    return statement.run();
}

StoreResult<void> mark_range_covered(Db& db, std::string_view start_date, std::string_view end_date)
{
    auto guard = db.lock();
    return guard.run("INSERT OR REPLACE INTO worklog_ranges (start_date, end_date, covered_at_ms) VALUES (?1, ?2, ?3)",
        start_date, end_date, guard.now_ms());
}

// Compares the two texts for equality and does no date arithmetic: a recorded month does not
// answer for a single week inside it.
StoreResult<bool> is_range_covered(Db& db, std::string_view start_date, std::string_view end_date)
{
    auto guard = db.lock();
    auto statement
        = TRY(guard.query_kept("SELECT COUNT(*) FROM worklog_ranges WHERE start_date = ?1 AND end_date = ?2", start_date,
            end_date));
    TRY(statement.step());
    return TRY(statement.int64(0)) > 0;
}

std::string issue_coverage_key(std::string_view issue_key)
{
    std::string key = "wl_issue_covered:";
    key += issue_key;
    return key;
}

StoreResult<void> mark_issue_covered(Db& db, std::string_view issue_key)
{
    // No lock is taken here because set_setting takes it itself. The time is stored as decimal
    // text, the form issue_covered_at parses back.
    return set_setting(db, issue_coverage_key(issue_key), std::to_string(db.now_ms()));
}

StoreResult<bool> is_issue_covered(Db& db, std::string_view issue_key)
{
    return TRY(get_setting(db, issue_coverage_key(issue_key))).has_value();
}

StoreResult<std::optional<std::int64_t>> issue_covered_at(Db& db, std::string_view issue_key)
{
    auto value = TRY(get_setting(db, issue_coverage_key(issue_key)));
    if (!value)
        return std::optional<std::int64_t> {};
    // An unreadable value gives none here, while is_issue_covered still says true for the same
    // record, so the two can disagree.
    return parse_i64_strict(*value);
}

} // namespace kolvex::cache
