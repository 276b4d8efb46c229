#include "cache/schema.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>

namespace kolvex::cache {

namespace {

// The first forms of the oldest tables. active_timer began with a NOT NULL issue key and id and
// is rebuilt below into its current form.
constexpr std::string_view base_tables = R"sql(
CREATE TABLE IF NOT EXISTS issues (
    issue_key TEXT PRIMARY KEY,
    issue_id TEXT NOT NULL,
    summary TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS active_timer (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    issue_key TEXT NOT NULL,
    issue_id TEXT NOT NULL,
    started_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS recent_worklogs (
    issue_key TEXT NOT NULL,
    issue_id TEXT NOT NULL,
    summary TEXT NOT NULL,
    logged_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_recent_logged_at ON recent_worklogs (logged_at DESC);
)sql";

struct Column {
    std::string_view name;
    std::string_view type;
};

// The later columns of issues, in the order they were added.
constexpr std::array<Column, 13> later_issue_columns { {
    { "status_category", "TEXT" },
    { "priority_order", "INTEGER" },
    { "assignee_email", "TEXT" },
    { "assignee_account_id", "TEXT" },
    { "parent_key", "TEXT" },
    { "parent_summary", "TEXT" },
    { "issue_type", "TEXT" },
    { "time_spent", "INTEGER" },
    { "aggregate_time_spent", "INTEGER" },
    { "time_original_estimate", "INTEGER" },
    { "time_estimate", "INTEGER" },
    { "epic_key", "TEXT" },
    { "epic_summary", "TEXT" },
} };

constexpr std::string_view settings_table = R"sql(
CREATE TABLE IF NOT EXISTS app_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

// Every column of WORKLOG_COLUMNS (cache/worklogs.hpp), after the ones the range read filters and
// orders by.
constexpr std::string_view worklog_range_index = R"sql(
CREATE INDEX IF NOT EXISTS idx_worklogs_range ON worklogs (started_at_ms, sync_state, worklog_id, client_id, issue_id,
    issue_key, author_account_id, duration_sec, comment, updated_at_ms, sync_error);
)sql";

constexpr std::string_view worklog_tables = R"sql(
CREATE TABLE IF NOT EXISTS worklogs (
    worklog_id TEXT PRIMARY KEY,
    client_id TEXT,
    issue_id TEXT NOT NULL,
    issue_key TEXT NOT NULL,
    author_account_id TEXT NOT NULL,
    started_at_ms INTEGER NOT NULL,
    duration_sec INTEGER NOT NULL,
    comment TEXT,
    updated_at_ms INTEGER NOT NULL,
    sync_state TEXT NOT NULL DEFAULT 'synced'
);
CREATE INDEX IF NOT EXISTS idx_worklogs_issue ON worklogs (issue_id);
CREATE INDEX IF NOT EXISTS idx_worklogs_key ON worklogs (issue_key);
CREATE INDEX IF NOT EXISTS idx_worklogs_started ON worklogs (started_at_ms);
CREATE INDEX IF NOT EXISTS idx_worklogs_state ON worklogs (sync_state);
CREATE TABLE IF NOT EXISTS worklog_ranges (
    start_date TEXT NOT NULL,
    end_date TEXT NOT NULL,
    covered_at_ms INTEGER NOT NULL,
    PRIMARY KEY (start_date, end_date)
);
CREATE TABLE IF NOT EXISTS pending_writes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    op TEXT NOT NULL,
    idempotency_key TEXT NOT NULL UNIQUE,
    issue_id TEXT,
    issue_key TEXT,
    worklog_id TEXT,
    new_issue_id TEXT,
    new_issue_key TEXT,
    old_issue_key TEXT,
    started_at_ms INTEGER,
    duration_sec INTEGER,
    comment TEXT,
    local_worklog_id TEXT,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    status TEXT NOT NULL DEFAULT 'queued',
    next_attempt_ms INTEGER,
    created_at_ms INTEGER NOT NULL,
    updated_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_pending_status ON pending_writes (status, id);
CREATE INDEX IF NOT EXISTS idx_pending_local ON pending_writes (local_worklog_id);
)sql";

// Worklogs Jira deleted at this program's request, for a while: a fetch that began before the
// delete must not bring the worklog back.
constexpr std::string_view deleted_worklogs_table = R"sql(
CREATE TABLE IF NOT EXISTS deleted_worklogs (
    worklog_id TEXT PRIMARY KEY,
    issue_id TEXT NOT NULL,
    deleted_at_ms INTEGER NOT NULL
);
)sql";

// Ticketless runs a stop kept until a page claims them (cache/unclaimed_drafts.hpp). Not Jira
// data: forgetting the Jira connection leaves them for the account's drafts.
constexpr std::string_view unclaimed_drafts_table = R"sql(
CREATE TABLE IF NOT EXISTS unclaimed_drafts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_at_ms INTEGER NOT NULL,
    duration_sec INTEGER NOT NULL,
    comment TEXT,
    created_at_ms INTEGER NOT NULL
);
)sql";

// The starts of the timer runs that ended here (stopped, dropped, discarded, or moved to another
// start), newest last, the last 200 of them (cache/active_timer.hpp). The triggers
// write them in the transaction that removes or replaces the stored timer row, whoever removes it,
// so no way of ending a run can leave it out. Not Jira data: forgetting the connection keeps them.
constexpr std::string_view ended_timers_table = R"sql(
CREATE TABLE IF NOT EXISTS ended_timers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_at_ms INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS active_timer_ended AFTER DELETE ON active_timer BEGIN
    INSERT INTO ended_timers (started_at_ms) VALUES (OLD.started_at);
    DELETE FROM ended_timers WHERE id <= (SELECT max(id) FROM ended_timers) - 200;
END;
CREATE TRIGGER IF NOT EXISTS active_timer_restarted BEFORE INSERT ON active_timer BEGIN
    INSERT INTO ended_timers (started_at_ms)
        SELECT started_at FROM active_timer WHERE id = NEW.id AND started_at IS NOT NEW.started_at;
    DELETE FROM ended_timers WHERE id <= (SELECT max(id) FROM ended_timers) - 200;
END;
)sql";

Result<void, MigrationError> step_failed(std::string step, StoreError error)
{
    return make_error(MigrationError { std::move(step), std::move(error) });
}

StoreResult<std::set<std::string>> column_names(Db::Guard const& guard, std::string_view table)
{
    auto statement = TRY(guard.query("SELECT name FROM pragma_table_info(?1)", table));
    std::set<std::string> names;
    while (TRY(statement.step()))
        names.insert(TRY(statement.text(0)));
    return names;
}

// Adds each listed column the table lacks, in the listed order, after the existing ones. A column
// that is already there is left alone; a column that cannot be added fails the open, so that a
// file is never taken as current while it lacks columns the store writes.
Result<void, MigrationError> add_missing_columns(Db::Guard const& guard, std::string_view table, std::span<Column const> columns)
{
    auto existing = column_names(guard, table);
    if (existing.is_error())
        return step_failed("reading the columns of " + std::string(table), existing.release_error());
    for (auto const& column : columns) {
        if (existing->contains(std::string(column.name)))
            continue;
        // Table, column and type are the constants above, never outside text.
        std::string sql = "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column.name) + " "
            + std::string(column.type);
        if (auto added = guard.exec(sql); added.is_error())
            return step_failed("adding the column " + std::string(table) + "." + std::string(column.name),
                added.release_error());
    }
    return {};
}

// The first form of active_timer required an issue; a timer without one needs the key and id
// nullable. SQLite cannot drop a NOT NULL in place, so the table is rebuilt with its rows (and
// its comments, should the file already carry that column).
// The "notnull" flag of active_timer.issue_key; none when it cannot be read. The statement is
// finalised on return: an open read would keep the table from being dropped.
std::optional<std::int64_t> timer_issue_notnull_flag(Db::Guard const& guard)
{
    auto flag = guard.query("SELECT \"notnull\" FROM pragma_table_info('active_timer') WHERE name = 'issue_key'");
    if (flag.is_error())
        return std::nullopt;
    auto row = flag->step();
    if (row.is_error() || !row.value())
        return std::nullopt;
    auto value = flag->int64(0);
    if (value.is_error())
        return std::nullopt;
    return value.value();
}

Result<void, MigrationError> relax_active_timer(Db::Guard const& guard)
{
    if (timer_issue_notnull_flag(guard) != 1)
        return {};

    auto columns = column_names(guard, "active_timer");
    bool has_comment = columns && columns->contains("comment");
    std::string script = "BEGIN;\n"
                         "CREATE TABLE active_timer_new (\n"
                         "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
                         "    issue_key TEXT,\n"
                         "    issue_id TEXT,\n"
                         "    started_at INTEGER NOT NULL";
    script += has_comment ? ",\n    comment TEXT\n);\n" : "\n);\n";
    script += has_comment ? "INSERT INTO active_timer_new (id, issue_key, issue_id, started_at, comment)\n"
                            "    SELECT id, issue_key, issue_id, started_at, comment FROM active_timer;\n"
                          : "INSERT INTO active_timer_new (id, issue_key, issue_id, started_at)\n"
                            "    SELECT id, issue_key, issue_id, started_at FROM active_timer;\n";
    script += "DROP TABLE active_timer;\n"
              "ALTER TABLE active_timer_new RENAME TO active_timer;\n"
              "COMMIT;\n";
    if (auto rebuilt = guard.exec(script); rebuilt.is_error()) {
        (void)guard.exec("ROLLBACK");
        return step_failed("rebuilding active_timer", rebuilt.release_error());
    }
    return {};
}

// The queue's send time and site. `sent_at_ms`: when a create or move last went out to Jira with
// its outcome not known yet; `site`: the Jira site and account the row was queued for. A queue
// from before them gains both; its creates and moves that were tried before count as sent at
// their last change, so that they look on Jira before posting again, as they did then.
Result<void, MigrationError> add_send_bookkeeping(Db::Guard const& guard)
{
    auto existing = column_names(guard, "pending_writes");
    if (existing.is_error())
        return step_failed("reading the columns of pending_writes", existing.release_error());
    bool had_sent_at = existing->contains("sent_at_ms");
    static constexpr std::array<Column, 2> columns { { { "sent_at_ms", "INTEGER" }, { "site", "TEXT" } } };
    TRY(add_missing_columns(guard, "pending_writes", columns));
    if (!had_sent_at) {
        if (auto marked = guard.exec("UPDATE pending_writes SET sent_at_ms = updated_at_ms "
                                     "WHERE op IN ('create', 'move') AND attempts > 0");
            marked.is_error())
            return step_failed("marking the queue's earlier sends", marked.release_error());
    }
    return {};
}

} // namespace

Result<void, MigrationError> migrate(Db::Guard const& guard)
{
    if (auto created = guard.exec(base_tables); created.is_error())
        return step_failed("creating the issue and timer tables", created.release_error());
    TRY(add_missing_columns(guard, "issues", later_issue_columns));
    if (auto created = guard.exec(settings_table); created.is_error())
        return step_failed("creating the settings table", created.release_error());
    TRY(relax_active_timer(guard));
    static constexpr std::array<Column, 1> timer_comment { { { "comment", "TEXT" } } };
    TRY(add_missing_columns(guard, "active_timer", timer_comment));
    if (auto created = guard.exec(worklog_tables); created.is_error())
        return step_failed("creating the worklog and queue tables", created.release_error());
    // Queue tables made before retries were scheduled lack next_attempt_ms.
    static constexpr std::array<Column, 1> queue_retry { { { "next_attempt_ms", "INTEGER" } } };
    TRY(add_missing_columns(guard, "pending_writes", queue_retry));
    TRY(add_send_bookkeeping(guard));
    // Why Jira refused a worklog's write for good; older files have no refused writes.
    static constexpr std::array<Column, 1> worklog_error { { { "sync_error", "TEXT" } } };
    TRY(add_missing_columns(guard, "worklogs", worklog_error));
    // The time log reads a month of rows by their start: an index holding every column the read
    // selects answers it without a look-up of each row in the table.
    if (auto created = guard.exec(worklog_range_index); created.is_error())
        return step_failed("creating the worklog range index", created.release_error());
    if (auto created = guard.exec(deleted_worklogs_table); created.is_error())
        return step_failed("creating the deleted worklog table", created.release_error());
    if (auto created = guard.exec(unclaimed_drafts_table); created.is_error())
        return step_failed("creating the unclaimed draft table", created.release_error());
    // After the rebuild of active_timer above, which would drop its triggers.
    if (auto created = guard.exec(ended_timers_table); created.is_error())
        return step_failed("creating the ended timer table", created.release_error());
    return {};
}

} // namespace kolvex::cache
