#include "cache/db.hpp"
#include "cache/worklogs.hpp"
#include "store_fixture.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kolvex::cache {
namespace {

using testing::open_at;
using testing::RawFile;
using testing::rows;
using testing::TempDir;
using Strings = std::vector<std::string>;

// Column name, declared type, not-null flag and default, in table order.
Strings columns(Db& db, std::string const& table)
{
    // The coalesce is needed because || with a NULL operand gives NULL, so a column without a
    // default would lose its whole line. The quotes around notnull keep it a column name, since
    // NOTNULL is also an SQL operator. A key column without a written NOT NULL shows 0 here. The
    // table name is pasted into the SQL, so pass only plain names.
    return rows(db, "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || coalesce(dflt_value, '-') "
                    "FROM pragma_table_info('"
            + table + "') ORDER BY cid");
}

Strings column_names(Db& db, std::string const& table)
{
    // Sorting by cid gives the table's own order, on which the comparisons by position below
    // depend.
    return rows(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// The first four are the oldest form of the table. A column added later is appended by SQLite, so
// a new file and a migrated one end with this same order, and a new column belongs at the end.
Strings const current_issue_columns {
    "issue_key",
    "issue_id",
    "summary",
    "updated_at",
    "status_category",
    "priority_order",
    "assignee_email",
    "assignee_account_id",
    "parent_key",
    "parent_summary",
    "issue_type",
    "time_spent",
    "aggregate_time_spent",
    "time_original_estimate",
    "time_estimate",
    "epic_key",
    "epic_summary",
};

// This is the order in a newly created table only. There next_attempt_ms is the 17th column,
// before created_at_ms, while an old queue table gains it after updated_at_ms. Compare a migrated
// queue by size and by name, not with this whole list.
Strings const current_queue_columns {
    "id",
    "op",
    "idempotency_key",
    "issue_id",
    "issue_key",
    "worklog_id",
    "new_issue_id",
    "new_issue_key",
    "old_issue_key",
    "started_at_ms",
    "duration_sec",
    "comment",
    "local_worklog_id",
    "attempts",
    "last_error",
    "status",
    "next_attempt_ms",
    "created_at_ms",
    "updated_at_ms",
    "sent_at_ms",
    "site",
};

// Fixes the complete schema of a new file by exact lists, so an added, dropped or renamed table,
// trigger or index fails here until its list is changed too.
TEST(StoreSchema, NewFileHasTenTablesEightIndexesAndTheCurrentColumns)
{
    TempDir dir;
    // The two folders below the temporary one do not exist yet, so the open has to create both
    // before SQLite can create the file.
    auto file = dir.path() / "data" / "com.velmora.app" / "velmora.db";
    auto db = open_at(file);
    ASSERT_TRUE(db);
    EXPECT_TRUE(std::filesystem::exists(file));

    // The name filter leaves out tables that SQLite makes for itself, such as sqlite_sequence,
    // which comes with an AUTOINCREMENT key.
    EXPECT_EQ(rows(*db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name"),
        (Strings { "active_timer", "app_settings", "deleted_worklogs", "ended_timers", "issues", "pending_writes",
            "recent_worklogs", "unclaimed_drafts", "worklog_ranges", "worklogs" }));
    EXPECT_EQ(rows(*db, "SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
        (Strings { "active_timer_ended active_timer", "active_timer_restarted active_timer" }));
    EXPECT_EQ(columns(*db, "unclaimed_drafts"),
        (Strings { "id INTEGER 0 -", "started_at_ms INTEGER 1 -", "duration_sec INTEGER 1 -", "comment TEXT 0 -",
            "created_at_ms INTEGER 1 -" }));
    EXPECT_EQ(columns(*db, "deleted_worklogs"),
        (Strings { "worklog_id TEXT 0 -", "issue_id TEXT 1 -", "deleted_at_ms INTEGER 1 -" }));
    // Indexes that SQLite makes for PRIMARY KEY and UNIQUE have a NULL sql, so this condition
    // leaves only those created by a CREATE INDEX statement.
    EXPECT_EQ(rows(*db, "SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                        "ORDER BY name"),
        (Strings { "idx_pending_local pending_writes", "idx_pending_status pending_writes",
            "idx_recent_logged_at recent_worklogs", "idx_worklogs_issue worklogs", "idx_worklogs_key worklogs",
            "idx_worklogs_range worklogs", "idx_worklogs_started worklogs", "idx_worklogs_state worklogs" }));
    // The time log's read of a range is answered by that index alone, without a look-up per row.
    std::string range_read = "EXPLAIN QUERY PLAN SELECT ";
    // The query takes its columns from the shared list. A column added there but not to
    // idx_worklogs_range makes the index no longer covering, and the check below fails.
    range_read += kolvex::cache::WORKLOG_COLUMNS;
    range_read += " FROM worklogs WHERE started_at_ms >= 1 AND started_at_ms <= 2 AND sync_state <> 'pending_delete' "
                  "ORDER BY started_at_ms DESC";
    auto plan = rows(*db, range_read);
    // A plan of one row also shows that the index gives the descending order: a separate sort
    // would add a second row for its temporary B-tree. It must be an ASSERT, because plan[0] is
    // read next.
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_NE(plan[0].find("USING COVERING INDEX idx_worklogs_range"), std::string::npos) << plan[0];

    EXPECT_EQ(column_names(*db, "issues"), current_issue_columns);
    EXPECT_EQ(column_names(*db, "pending_writes"), current_queue_columns);
    // Made first with a required issue, rebuilt at once: a timer without an issue fits.
    EXPECT_EQ(columns(*db, "active_timer"),
        (Strings { "id INTEGER 0 -", "issue_key TEXT 0 -", "issue_id TEXT 0 -", "started_at INTEGER 1 -",
            "comment TEXT 0 -" }));
    EXPECT_EQ(columns(*db, "app_settings"), (Strings { "key TEXT 0 -", "value TEXT 1 -" }));
    EXPECT_EQ(columns(*db, "recent_worklogs"),
        (Strings { "issue_key TEXT 1 -", "issue_id TEXT 1 -", "summary TEXT 1 -", "logged_at INTEGER 1 -" }));
    EXPECT_EQ(columns(*db, "worklogs"),
        (Strings { "worklog_id TEXT 0 -", "client_id TEXT 0 -", "issue_id TEXT 1 -", "issue_key TEXT 1 -",
            "author_account_id TEXT 1 -", "started_at_ms INTEGER 1 -", "duration_sec INTEGER 1 -",
            "comment TEXT 0 -", "updated_at_ms INTEGER 1 -", "sync_state TEXT 1 'synced'", "sync_error TEXT 0 -" }));
    EXPECT_EQ(columns(*db, "worklog_ranges"),
        (Strings { "start_date TEXT 1 -", "end_date TEXT 1 -", "covered_at_ms INTEGER 1 -" }));
    EXPECT_EQ(rows(*db, "SELECT name FROM pragma_table_info('worklog_ranges') WHERE pk > 0 ORDER BY pk"),
        (Strings { "start_date", "end_date" }));

    // The constraints the other store operations lean on.
    auto guard = db->lock();
    // The row fills both required columns, so only the CHECK on id can refuse it: the table holds
    // at most one timer, under id 1. The expected code is an extended one, not the plain
    // SQLITE_CONSTRAINT.
    EXPECT_EQ(guard.run("INSERT INTO active_timer (id, started_at) VALUES (2, 0)").error().code, SQLITE_CONSTRAINT_CHECK);
    // This first insert has to succeed, so that the identical one after it can fail only over the
    // repeated key 'k'.
    ASSERT_TRUE(guard.run("INSERT INTO pending_writes (op, idempotency_key, created_at_ms, updated_at_ms) "
                          "VALUES ('create', 'k', 1, 1)"));
    EXPECT_EQ(guard.run("INSERT INTO pending_writes (op, idempotency_key, created_at_ms, updated_at_ms) "
                        "VALUES ('create', 'k', 1, 1)")
                  .error()
                  .code,
        SQLITE_CONSTRAINT_UNIQUE);
    // None of these three columns was named in the insert, so their values come from the table's
    // defaults. A next_attempt_ms without a default stays NULL, which is_null tells apart from 0.
    auto defaults = guard.query("SELECT attempts, status, next_attempt_ms FROM pending_writes");
    ASSERT_TRUE(defaults && defaults->step().value());
    EXPECT_EQ(defaults->int64(0).value(), 0);
    EXPECT_EQ(defaults->text(1).value(), "queued");
    EXPECT_TRUE(defaults->is_null(2));
}

// Compares the schema text and a stored row before and after a second open. The row has no issue,
// which the current timer table allows, so a rebuild that ran again and lost or changed it would
// show.
TEST(StoreSchema, ReopeningACurrentFileChangesNothing)
{
    TempDir dir;
    auto file = dir.path() / "velmora.db";
    // The whole CREATE text is compared, not just the names. Automatic indexes have a NULL sql,
    // and without the coalesce their lines would turn NULL as a whole.
    std::string const schema_sql = "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master ORDER BY name";
    Strings first;
    {
        auto db = open_at(file);
        ASSERT_TRUE(db);
        first = rows(*db, schema_sql);
        ASSERT_TRUE(db->lock().run("INSERT INTO active_timer (id, issue_key, issue_id, started_at, comment) "
                                   "VALUES (1, NULL, NULL, 5, 'c')"));
    }
    auto db = open_at(file);
    ASSERT_TRUE(db);
    EXPECT_EQ(rows(*db, schema_sql), first);
    // The fixture's rows joins the columns of a row with | and writes NULL for a missing value, so
    // an issue that became an empty string would not match.
    EXPECT_EQ(rows(*db, "SELECT * FROM active_timer"), Strings { "1|NULL|NULL|5|c" });
}

// The oldest form: issues with its four first columns, the timer with a required issue, the recent
// list, and none of the later tables.
TEST(StoreSchema, OldestFileGainsEveryLaterTableAndColumnAndKeepsItsRows)
{
    TempDir dir;
    auto file = dir.path() / "velmora.db";
    {
        // The raw connection lives in this block only, so it is gone before the store opens the
        // same file.
        RawFile raw(file);
        // The second summary holds an apostrophe and double quotes, to show that text survives the
        // migration unchanged. The timer's issue columns are NOT NULL here, which is what forces
        // that table to be rebuilt.
        raw.exec(R"sql(
            CREATE TABLE issues (issue_key TEXT PRIMARY KEY, issue_id TEXT NOT NULL, summary TEXT NOT NULL,
                                 updated_at INTEGER NOT NULL);
            CREATE TABLE active_timer (id INTEGER PRIMARY KEY CHECK (id = 1), issue_key TEXT NOT NULL,
                                       issue_id TEXT NOT NULL, started_at INTEGER NOT NULL);
            CREATE TABLE recent_worklogs (issue_key TEXT NOT NULL, issue_id TEXT NOT NULL, summary TEXT NOT NULL,
                                          logged_at INTEGER NOT NULL);
            CREATE INDEX idx_recent_logged_at ON recent_worklogs (logged_at DESC);
            INSERT INTO issues VALUES ('KV-1', '10001', 'First issue', 1700000000);
            INSERT INTO issues VALUES ('KV-2', '10002', 'It''s "quoted"', 1700000001);
            INSERT INTO active_timer VALUES (1, 'KV-1', '10001', 1700000000123);
            INSERT INTO recent_worklogs VALUES ('KV-1', '10001', 'First issue', 1700000000999);
        )sql");
    }
    auto db = open_at(file);
    ASSERT_TRUE(db);
    EXPECT_EQ(column_names(*db, "issues"), current_issue_columns);
    // The four old values stay in place, followed by 13 NULLs for the columns gained, 17 in all.
    // Nothing is filled in for an old issue.
    EXPECT_EQ(rows(*db, "SELECT * FROM issues ORDER BY issue_key"),
        (Strings { "KV-1|10001|First issue|1700000000|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
            "KV-2|10002|It's \"quoted\"|1700000001|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL" }));
    EXPECT_EQ(columns(*db, "active_timer"),
        (Strings { "id INTEGER 0 -", "issue_key TEXT 0 -", "issue_id TEXT 0 -", "started_at INTEGER 1 -",
            "comment TEXT 0 -" }));
    // The start time keeps its milliseconds, and the comment column the old table lacked reads
    // NULL, not an empty string.
    EXPECT_EQ(rows(*db, "SELECT * FROM active_timer"), Strings { "1|KV-1|10001|1700000000123|NULL" });
    EXPECT_EQ(rows(*db, "SELECT * FROM recent_worklogs"), Strings { "KV-1|10001|First issue|1700000000999" });
    // Five names are asked for and four expected: the tables the old file lacked must exist, and
    // no active_timer_new may remain after the rebuild.
    EXPECT_EQ(rows(*db, "SELECT count(*) FROM sqlite_master WHERE name IN ('app_settings', 'worklogs', "
                        "'worklog_ranges', 'pending_writes', 'active_timer_new')"),
        Strings { "4" });
    // This file had no queue at all, so the table is created in its current form and the full
    // order applies, unlike in the next test.
    EXPECT_EQ(column_names(*db, "pending_writes"), current_queue_columns);
}

// Later forms, each one step short of the current file.
TEST(StoreSchema, PartlyMigratedFilesGainExactlyTheMissingColumnsInOrder)
{
    TempDir dir;
    auto file = dir.path() / "velmora.db";
    {
        RawFile raw(file);
        // Each table stops at a different point: issues has nine of its 17 columns, the timer has
        // an optional issue but no comment, worklogs lacks sync_error, and the queue has 18 of 21
        // columns. No index is created either. The open has to judge each table by the columns it
        // finds, not by one state for the whole file.
        raw.exec(R"sql(
            CREATE TABLE issues (issue_key TEXT PRIMARY KEY, issue_id TEXT NOT NULL, summary TEXT NOT NULL,
                                 updated_at INTEGER NOT NULL, status_category TEXT, priority_order INTEGER,
                                 assignee_email TEXT, assignee_account_id TEXT, parent_key TEXT);
            INSERT INTO issues VALUES ('KV-7', '7', 'Seven', 42, 'done', 3, 'a@example.com', 'acc-1', 'KV-1');
            CREATE TABLE active_timer (id INTEGER PRIMARY KEY CHECK (id = 1), issue_key TEXT, issue_id TEXT,
                                       started_at INTEGER NOT NULL);
            INSERT INTO active_timer VALUES (1, NULL, NULL, -5000);
            CREATE TABLE recent_worklogs (issue_key TEXT NOT NULL, issue_id TEXT NOT NULL, summary TEXT NOT NULL,
                                          logged_at INTEGER NOT NULL);
            CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
            INSERT INTO app_settings VALUES ('wl_temp_seq', '12');
            CREATE TABLE worklogs (worklog_id TEXT PRIMARY KEY, client_id TEXT, issue_id TEXT NOT NULL,
                issue_key TEXT NOT NULL, author_account_id TEXT NOT NULL, started_at_ms INTEGER NOT NULL,
                duration_sec INTEGER NOT NULL, comment TEXT, updated_at_ms INTEGER NOT NULL,
                sync_state TEXT NOT NULL DEFAULT 'synced');
            INSERT INTO worklogs VALUES ('tmp_12', 'tmp_12', '7', 'KV-7', 'acc-1', 1000, 60, NULL, 1000, 'pending_create');
            CREATE TABLE pending_writes (id INTEGER PRIMARY KEY AUTOINCREMENT, op TEXT NOT NULL,
                idempotency_key TEXT NOT NULL UNIQUE, issue_id TEXT, issue_key TEXT, worklog_id TEXT,
                new_issue_id TEXT, new_issue_key TEXT, old_issue_key TEXT, started_at_ms INTEGER,
                duration_sec INTEGER, comment TEXT, local_worklog_id TEXT, attempts INTEGER NOT NULL DEFAULT 0,
                last_error TEXT, status TEXT NOT NULL DEFAULT 'queued', created_at_ms INTEGER NOT NULL,
                updated_at_ms INTEGER NOT NULL);
            INSERT INTO pending_writes (op, idempotency_key, issue_id, issue_key, local_worklog_id, started_at_ms,
                duration_sec, created_at_ms, updated_at_ms)
                VALUES ('create', 'tmp_12:create:0', '7', 'KV-7', 'tmp_12', 1000, 60, 1000, 1000);
        )sql");
    }
    auto db = open_at(file);
    ASSERT_TRUE(db);
    EXPECT_EQ(column_names(*db, "issues"), current_issue_columns);
    // Nine values are kept and eight NULLs follow. A column that was already there must not be
    // added again, as SQLite refuses a duplicate name.
    EXPECT_EQ(rows(*db, "SELECT * FROM issues"),
        Strings { "KV-7|7|Seven|42|done|3|a@example.com|acc-1|KV-1|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL" });
    // The negative start passes through as it is: adding the comment column neither checks nor
    // corrects the old value.
    EXPECT_EQ(rows(*db, "SELECT * FROM active_timer"), Strings { "1|NULL|NULL|-5000|NULL" });
    EXPECT_EQ(rows(*db, "SELECT * FROM app_settings"), Strings { "wl_temp_seq|12" });
    EXPECT_EQ(rows(*db, "SELECT worklog_id, sync_state FROM worklogs"), Strings { "tmp_12|pending_create" });
    // The refusal text of a worklog comes last; an old row has none.
    EXPECT_EQ(column_names(*db, "worklogs").back(), "sync_error");
    EXPECT_EQ(rows(*db, "SELECT sync_error FROM worklogs"), Strings { "NULL" });
    // The retry time, send time and site come last in an old queue table, which readers name by
    // column, not place. A create never tried has not been sent.
    auto queue = column_names(*db, "pending_writes");
    // The size must be sure before the next line steps back three places from the end. Here it is
    // 18 old columns plus three, 21.
    ASSERT_EQ(queue.size(), current_queue_columns.size());
    EXPECT_EQ(Strings(queue.end() - 3, queue.end()), (Strings { "next_attempt_ms", "sent_at_ms", "site" }));
    EXPECT_EQ(rows(*db, "SELECT id, idempotency_key, status, attempts, next_attempt_ms, sent_at_ms, site FROM pending_writes"),
        Strings { "1|tmp_12:create:0|queued|0|NULL|NULL|NULL" });
    // The indexes the old file lacked are there now, the range read's over the column it gained.
    EXPECT_EQ(rows(*db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx%'"), Strings { "8" });
}

// A queue from before the send time: its creates and moves that were tried before may have
// reached Jira, so they count as sent at their last change and look on Jira before posting again.
// The send time is set once, when the column arrives; a later open changes nothing.
TEST(StoreSchema, EarlierTriedCreatesAndMovesCountAsSentWhenTheSendTimeArrives)
{
    TempDir dir;
    auto file = dir.path() / "velmora.db";
    {
        RawFile raw(file);
        // The table already has next_attempt_ms but no sent_at_ms, so this open is the one that
        // adds the send time. The four rows differ in op and attempts, the two values that decide
        // whether a row counts as sent, and each has its own updated_at_ms so that a copied time
        // can be recognised.
        raw.exec(R"sql(
            CREATE TABLE pending_writes (id INTEGER PRIMARY KEY AUTOINCREMENT, op TEXT NOT NULL,
                idempotency_key TEXT NOT NULL UNIQUE, issue_id TEXT, issue_key TEXT, worklog_id TEXT,
                new_issue_id TEXT, new_issue_key TEXT, old_issue_key TEXT, started_at_ms INTEGER,
                duration_sec INTEGER, comment TEXT, local_worklog_id TEXT, attempts INTEGER NOT NULL DEFAULT 0,
                last_error TEXT, status TEXT NOT NULL DEFAULT 'queued', next_attempt_ms INTEGER,
                created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL);
            INSERT INTO pending_writes (op, idempotency_key, attempts, status, created_at_ms, updated_at_ms) VALUES
                ('create', 'a', 0, 'queued', 1, 10), ('create', 'b', 2, 'queued', 1, 20),
                ('move', 'c', 1, 'in_flight', 1, 30), ('update', 'd', 3, 'queued', 1, 40);
        )sql");
    }
    {
        auto db = open_at(file);
        ASSERT_TRUE(db);
        // Row a is a create with 0 attempts and stays NULL. Rows b, a create tried twice, and c, a
        // move tried once, take their updated_at_ms, 20 and 30, not their created_at_ms of 1. Row
        // d was tried three times, but it is an update and stays NULL.
        EXPECT_EQ(rows(*db, "SELECT idempotency_key, sent_at_ms FROM pending_writes ORDER BY id"),
            (Strings { "a|NULL", "b|20", "c|30", "d|NULL" }));
        auto guard = db->lock();
        // Clearing the column makes a second fill visible. Rows b and c still have attempts above
        // 0, so if the fill ran on each open they would get 20 and 30 back and the count below
        // would be 2.
        ASSERT_TRUE(guard.run("UPDATE pending_writes SET sent_at_ms = NULL").has_value());
    }
    auto db = open_at(file);
    ASSERT_TRUE(db);
    EXPECT_EQ(rows(*db, "SELECT count(*) FROM pending_writes WHERE sent_at_ms IS NOT NULL"), Strings { "0" });
}

// A timer table that already carried comments before its issue became optional keeps them.
TEST(StoreSchema, TimerRebuildKeepsACommentColumnTheOldTableHad)
{
    TempDir dir;
    auto file = dir.path() / "velmora.db";
    {
        RawFile raw(file);
        // The required issue makes the rebuild necessary while the comment column is already
        // there. The copy must therefore depend on the old table's columns: a fixed NULL would
        // lose this text, and a fixed read of comment would fail on the oldest form.
        raw.exec(R"sql(
            CREATE TABLE active_timer (id INTEGER PRIMARY KEY CHECK (id = 1), issue_key TEXT NOT NULL,
                                       issue_id TEXT NOT NULL, started_at INTEGER NOT NULL, comment TEXT);
            INSERT INTO active_timer VALUES (1, 'KV-3', '3', 99, 'writing docs');
        )sql");
    }
    auto db = open_at(file);
    ASSERT_TRUE(db);
    EXPECT_EQ(rows(*db, "SELECT * FROM active_timer"), Strings { "1|KV-3|3|99|writing docs" });
    // A 0 shows that the rebuild really took place. Without this check, a table left untouched
    // would pass the comparison above as well.
    EXPECT_EQ(rows(*db, "SELECT \"notnull\" FROM pragma_table_info('active_timer') WHERE name = 'issue_key'"),
        Strings { "0" });
}

// Each case puts an obstacle at or above the path and expects an error value that names both the
// cause and the file.
TEST(StoreOpen, FilesThatCannotBeOpenedOrMigratedAreErrorValues)
{
    struct Case {
        // Also compared in the loop below to pick out one case, so a change of that name has to be
        // made in both places.
        char const* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the path as their argument.
        void (*prepare)(std::filesystem::path const& file);
        char const* expected_text;
    };
    Case const cases[] = {
        { "not a database",
            [](auto const& file) {
                // The content has to be there: SQLite takes an empty file for a new database and
                // would open it without an error.
                std::ofstream(file) << std::string(4096, 'x');
            },
            "file is not a database" },
        { "a folder at the file's place",
            [](auto const& file) { std::filesystem::create_directories(file); },
            "opening the file: unable to open database file" },
        { "a plain file at the folder's place",
            [](auto const& file) { std::ofstream(file.parent_path()) << "x"; },
            "creating the folder" },
        { "issues is a view, so it cannot gain its columns",
            [](auto const& file) {
                RawFile raw(file);
                // The view offers the four oldest columns, so the first one found missing is
                // status_category. SQLite cannot add a column to a view, and the error has to name
                // the table and column at which the migration stopped.
                raw.exec("CREATE VIEW issues AS SELECT 'K' AS issue_key, '1' AS issue_id, 's' AS summary, "
                         "0 AS updated_at");
            },
            "adding the column issues.status_category" },
    };
    for (auto const& c : cases) {
        TempDir dir;
        auto file = dir.path() / "com.velmora.app" / "velmora.db";
        // In that case the parent must not exist yet, because prepare writes a plain file at its
        // place, which would fail on an existing folder.
        if (std::string(c.name) != "a plain file at the folder's place")
            std::filesystem::create_directories(file.parent_path());
        c.prepare(file);
        auto db = open_db(file);
        ASSERT_TRUE(db.is_error()) << c.name;
        EXPECT_NE(db.error().text().find(c.expected_text), std::string::npos) << c.name << ": " << db.error().text();
        // The full path of the file is expected even where the folder was the thing that failed.
        EXPECT_NE(db.error().text().find(file.string()), std::string::npos) << c.name << ": " << db.error().text();
    }
}

// The two values are passed in as arguments, so the rule is checked without touching the
// environment. An absolute XDG value wins; an unset, empty or relative one is passed over for
// .local/share under the home folder; without a usable home the path starts at the current folder.
TEST(StoreOpen, PathFollowsTheDataFolderRule)
{
    struct Case {
        // nullopt stands for an unset variable and "" for one set to nothing. Both must lead to
        // the same path, but they are separate cases.
        std::optional<std::string_view> xdg;
        std::optional<std::string_view> home;
        char const* expected;
    };
    Case const cases[] = {
        { "/data", "/home/u", "/data/com.velmora.app/velmora.db" },
        { std::nullopt, "/home/u", "/home/u/.local/share/com.velmora.app/velmora.db" },
        { "", "/home/u", "/home/u/.local/share/com.velmora.app/velmora.db" },
        { "relative/dir", "/home/u", "/home/u/.local/share/com.velmora.app/velmora.db" },
        { std::nullopt, std::nullopt, "./com.velmora.app/velmora.db" },
        { std::nullopt, "", "./com.velmora.app/velmora.db" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(db_path_for(c.xdg, c.home).string(), c.expected)
            << "xdg=" << c.xdg.value_or("(unset)") << " home=" << c.home.value_or("(unset)");
}

TEST(StoreOpen, DefaultOpenCreatesTheFileUnderXdgDataHome)
{
    TempDir dir;
    auto const* old = std::getenv("XDG_DATA_HOME");
    // Copied into a string before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    auto db = open_db();
    // The variable is put back before the first ASSERT. A failed ASSERT leaves the test at once,
    // and later tests in the same process would still see this test's folder.
    if (saved)
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(db.has_value()) << db.error().text();
    EXPECT_EQ(db.value()->path(), dir.path() / "com.velmora.app" / "velmora.db");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "com.velmora.app" / "velmora.db"));
}

} // namespace
} // namespace kolvex::cache
