/*
 * Keeps a local table of issues and a log of recently used ones, and answers lookups, searches and
 * suggestions from them. Writes to the issue table stamp rows in whole seconds, which searches and
 * suggestions use to put newer rows first. Reads of issues share one column list and pass through
 * read_issue, so the two must change together. Batch writes land whole or not at all. A recent
 * entry copies its key, id and summary from the issue row, so the issue must be stored first.
 */
#include "cache/issues.hpp"

#include "common/json.hpp"

#include <limits>

namespace kolvex::cache {

namespace {

// Every read of issues selects these twelve columns in this order (read by read_issue).
#define ISSUE_COLUMNS                                                                                           \
    "issue_key, issue_id, summary, updated_at, status_category, issue_type, time_spent, aggregate_time_spent, " \
    "time_original_estimate, time_estimate, epic_key, epic_summary"

// Expects the statement to stand on a row. The numbers are positions in ISSUE_COLUMNS, so a column
// put in the middle shifts those after it.
StoreResult<CachedIssue> read_issue(Statement const& row)
{
    return CachedIssue {
        .issue_key = TRY(row.text(0)),
        .issue_id = TRY(row.text(1)),
        .summary = TRY(row.text(2)),
        .updated_at = TRY(row.int64(3)),
        .status_category = TRY(row.optional_text(4)),
        .issue_type = TRY(row.optional_text(5)),
        .time_spent = TRY(row.optional_int64(6)),
        .aggregate_time_spent = TRY(row.optional_int64(7)),
        .time_original_estimate = TRY(row.optional_int64(8)),
        .time_estimate = TRY(row.optional_int64(9)),
        .epic_key = TRY(row.optional_text(10)),
        .epic_summary = TRY(row.optional_text(11)),
    };
}

// Steps to the end of the result. No rows give an empty vector; one failing row fails the whole
// read instead of returning a part.
StoreResult<std::vector<CachedIssue>> read_issues(Statement& statement)
{
    std::vector<CachedIssue> issues;
    while (TRY(statement.step()))
        issues.push_back(TRY(read_issue(statement)));
    return issues;
}

StoreResult<std::optional<CachedIssue>> read_first_issue(Statement& statement)
{
    if (!TRY(statement.step()))
        return std::optional<CachedIssue> {};
    return std::optional<CachedIssue> { TRY(read_issue(statement)) };
}

// The issue cache's write time is the one stored time in seconds.
std::int64_t now_seconds(Db::Guard const& guard)
{
    auto ms = guard.now_ms();
    // Rounds down on both sides of zero, where plain division would round towards it: 1999 gives
    // 1, -1 gives -1 and -1001 gives -(2000 / 1000) = -2.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// REPLACE removes the conflicting row and inserts a new one, so a field absent from the new data
// becomes NULL and does not keep its earlier value.
constexpr std::string_view upsert_sql
    = "INSERT OR REPLACE INTO issues (issue_key, issue_id, summary, updated_at, status_category, priority_order, "
      "assignee_email, assignee_account_id, parent_key, parent_summary, issue_type, time_spent, "
      "aggregate_time_spent, time_original_estimate, time_estimate, epic_key, epic_summary) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

// The arguments follow ?1 to ?17 of upsert_sql. The time is passed in so that a batch can share
// one.
StoreResult<void> bind_upsert(Statement& statement, IssueUpsert const& issue, std::int64_t updated_at)
{
    return statement.bind_all(issue.issue_key, issue.issue_id, issue.summary, updated_at, issue.status_category,
        issue.priority_order, issue.assignee_email, issue.assignee_account_id, issue.parent_key,
        issue.parent_summary, issue.issue_type, issue.time_spent, issue.aggregate_time_spent,
        issue.time_original_estimate, issue.time_estimate, issue.epic_key, issue.epic_summary);
}

} // namespace

StoreResult<void> upsert_issue(Db& db, IssueUpsert const& issue)
{
    auto guard = db.lock();
    auto statement = TRY(guard.prepare(upsert_sql));
    TRY(bind_upsert(statement, issue, now_seconds(guard)));
    return statement.run();
}

StoreResult<void> upsert_issues(Db& db, std::span<IssueUpsert const> issues)
{
    if (issues.empty())
        return {};
    auto guard = db.lock();
    // The transaction points to the guard and is declared after it, so on an early return the
    // rollback runs while the lock is still held.
    auto tx = TRY(Transaction::begin(guard, Transaction::Mode::Immediate));
    auto statement = TRY(guard.prepare(upsert_sql));
    auto const updated_at = now_seconds(guard);
    for (auto const& issue : issues) {
        TRY(bind_upsert(statement, issue, updated_at));
        TRY(statement.run());
        // After a step, SQLite accepts new bindings only once the statement is reset.
        TRY(statement.reset());
    }
    return tx.commit();
}

StoreResult<void> ensure_issue_min(Db& db, std::string_view issue_key, std::string_view issue_id)
{
    auto guard = db.lock();
    // IGNORE leaves a row already present as it is, time included; a new one has an empty summary
    // until a later write fills it.
    return guard.run("INSERT OR IGNORE INTO issues (issue_key, issue_id, summary, updated_at) VALUES (?1, ?2, '', ?3)",
        issue_key, issue_id, now_seconds(guard));
}

StoreResult<void> update_issue_summary(Db& db, std::string_view issue_key, std::string_view summary)
{
    auto guard = db.lock();
    // A key that is not stored changes nothing and still succeeds. The new time also moves the
    // issue up in searches.
    return guard.run("UPDATE issues SET summary = ?2, updated_at = ?3 WHERE issue_key = ?1", issue_key, summary,
        now_seconds(guard));
}

StoreResult<void> update_issue_summaries(Db& db, std::span<IssueSummary const> summaries)
{
    if (summaries.empty())
        return {};
    auto guard = db.lock();
    auto tx = TRY(Transaction::begin(guard, Transaction::Mode::Immediate));
    auto statement = TRY(guard.prepare("UPDATE issues SET summary = ?2, updated_at = ?3 WHERE issue_key = ?1"));
    auto const updated_at = now_seconds(guard);
    for (auto const& entry : summaries) {
        TRY(statement.bind_all(entry.issue_key, entry.summary, updated_at));
        TRY(statement.run());
        TRY(statement.reset());
    }
    return tx.commit();
}

StoreResult<std::optional<CachedIssue>> get_issue_by_id(Db& db, std::string_view issue_id)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query("SELECT " ISSUE_COLUMNS " FROM issues WHERE issue_id = ?1", issue_id));
    return read_first_issue(statement);
}

StoreResult<std::optional<CachedIssue>> get_issue_by_key(Db& db, std::string_view issue_key)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query("SELECT " ISSUE_COLUMNS " FROM issues WHERE issue_key = ?1", issue_key));
    return read_first_issue(statement);
}

// The rows come in no set order and keys not stored are left out, so match them by issue_key. A
// key given twice adds no second row.
StoreResult<std::vector<CachedIssue>> get_issues_by_keys(Db& db, std::span<std::string const> issue_keys)
{
    if (issue_keys.empty())
        return std::vector<CachedIssue> {};
    // The keys travel as one bound JSON array, never as SQL text.
    Json list = Json::array();
    for (auto const& key : issue_keys)
        list.push_back(key);
    // A key that is not valid UTF-8 cannot match a stored key exactly anyway.
    auto keys = list.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto guard = db.lock();
    // The SQL text is the same for any number of keys, so one kept statement serves them all.
    // Declared after the guard, it is given back before the lock is released.
    auto statement = TRY(guard.query_kept(
        "SELECT " ISSUE_COLUMNS " FROM issues WHERE issue_key IN (SELECT value FROM json_each(?1))", keys));
    return read_issues(statement);
}

StoreResult<std::uint32_t> get_issue_count(Db& db)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query("SELECT count(*) FROM issues"));
    TRY(statement.step());
    auto count = TRY(statement.int64(0));
    // The cast would wrap 4294967296 to 0, so a count past the range is an error.
    if (count < 0 || count > std::numeric_limits<std::uint32_t>::max())
        return make_error(StoreError { 0, "issue count out of range: " + std::to_string(count) });
    return static_cast<std::uint32_t>(count);
}

StoreResult<std::vector<CachedIssue>> get_issues_matching(Db& db, std::string_view text)
{
    // The outer query must sort again, because IN does not carry over the order of the inner one.
    auto const pattern = like_contains_pattern(text);
    auto guard = db.lock();
    // The inner query ranks only (write time, rowid) of the matches; the twelve columns are read
    // for the hundred rows kept, not for every match.
    auto statement = TRY(guard.query("SELECT " ISSUE_COLUMNS " FROM issues WHERE rowid IN ("
                                     "    SELECT rowid FROM issues "
                                     "    WHERE issue_key LIKE ?1 ESCAPE '\\' OR summary LIKE ?1 ESCAPE '\\' "
                                     "    ORDER BY updated_at DESC LIMIT 100) "
                                     "ORDER BY updated_at DESC",
        pattern));
    return read_issues(statement);
}

// The email is compared only for rows without an account id. A NULL status needs its own test,
// since NULL <> 'done' is not true. Status outranks priority: an 'indeterminate' issue with
// priority 5 comes before a 'new' one with 1, and a missing priority counts as 99.
StoreResult<std::vector<CachedIssue>> get_suggested_issues(Db& db, std::optional<std::string> const& account_id,
    std::string_view email)
{
    auto guard = db.lock();
    auto statement = TRY(guard.query("SELECT " ISSUE_COLUMNS " FROM issues "
                                     "WHERE ((?1 IS NOT NULL AND assignee_account_id = ?1) "
                                     "       OR (assignee_account_id IS NULL AND assignee_email = ?2)) "
                                     "  AND (status_category IS NULL OR status_category <> 'done') "
                                     "ORDER BY CASE status_category WHEN 'indeterminate' THEN 0 WHEN 'new' THEN 1 "
                                     "         ELSE 2 END, "
                                     "         coalesce(priority_order, 99), updated_at DESC "
                                     "LIMIT 7",
        account_id, email));
    return read_issues(statement);
}

StoreResult<void> record_recent_for_issue_id(Db& db, std::string_view issue_id)
{
    // The lookup takes the lock itself; the insert takes it again afterwards.
    auto issue = TRY(get_issue_by_id(db, issue_id));
    if (!issue)
        return {};
    auto guard = db.lock();
    // Repeated calls add further rows, folded on reading. The time is in milliseconds, unlike that
    // of issues.
    return guard.run("INSERT INTO recent_worklogs (issue_key, issue_id, summary, logged_at) VALUES (?1, ?2, ?3, ?4)",
        issue->issue_key, issue->issue_id, issue->summary, guard.now_ms());
}

// Entries logged for A at 10 and 30 and for B at 20 give A with 30, then B with 20. The limit is
// widened, not made negative, as SQLite reads a negative LIMIT as none.
StoreResult<std::vector<RecentTicket>> get_recent_tickets(Db& db, std::uint32_t limit)
{
    auto guard = db.lock();
    // With max(), SQLite takes the group's other columns from the row that holds the maximum.
    auto statement = TRY(guard.query("SELECT issue_key, issue_id, summary, max(logged_at) AS latest "
                                     "FROM recent_worklogs GROUP BY issue_key ORDER BY latest DESC LIMIT ?1",
        static_cast<std::int64_t>(limit)));
    std::vector<RecentTicket> tickets;
    while (TRY(statement.step())) {
        tickets.push_back(RecentTicket {
            .issue_key = TRY(statement.text(0)),
            .issue_id = TRY(statement.text(1)),
            .summary = TRY(statement.text(2)),
            .logged_at = TRY(statement.int64(3)),
        });
    }
    return tickets;
}

} // namespace kolvex::cache
