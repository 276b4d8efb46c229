#include "cache/db.hpp"
#include "store_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kolvex::cache {
namespace {

using testing::open_at;
using testing::rows;
using testing::TempDir;
using Strings = std::vector<std::string>;

constexpr char const* fill_every_table = R"sql(
    INSERT INTO issues (issue_key, issue_id, summary, updated_at) VALUES ('KV-1', '1', 'One', 1);
    INSERT INTO recent_worklogs VALUES ('KV-1', '1', 'One', 2);
    INSERT INTO active_timer (id, issue_key, issue_id, started_at) VALUES (1, 'KV-1', '1', 3);
    INSERT INTO worklogs (worklog_id, issue_id, issue_key, author_account_id, started_at_ms, duration_sec,
                          updated_at_ms) VALUES ('w1', '1', 'KV-1', 'acc', 4, 60, 4);
    INSERT INTO worklog_ranges VALUES ('2026-01-01', '2026-01-07', 5);
    INSERT INTO pending_writes (op, idempotency_key, created_at_ms, updated_at_ms) VALUES ('delete', 'w1:delete:1', 6, 6);
    INSERT INTO app_settings VALUES
        ('wl_issue_covered:KV-1', '7'), ('wl_temp_seq', '3'), ('wl_op_seq', '4'), ('account_id', 'acc'),
        ('user_display_name', 'Ada'), ('user_avatar', 'data:image/png;base64,AA=='),
        ('last_synced_at', '8'), ('last_cached_count', '1'), ('daily-hours-goal', '6'),
        ('icon_palette', 'kolvex'), ('icon_dark', '1'), ('icon_mode', 'system'),
        ('WL_ISSUE_COVERED:KV-1', 'not ours'), ('wlXissue_covered:KV-1', 'not ours either');
)sql";

std::string const row_counts = "SELECT (SELECT count(*) FROM issues) || (SELECT count(*) FROM recent_worklogs) || "
                               "(SELECT count(*) FROM active_timer) || (SELECT count(*) FROM worklogs) || "
                               "(SELECT count(*) FROM worklog_ranges) || (SELECT count(*) FROM pending_writes)";

TEST(StoreClear, EmptiesTheJiraCacheAndKeepsTheUsersOwnSettings)
{
    TempDir dir;
    auto db = open_at(dir.path() / "velmora.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(clear_jira_cache(*db)) << "an empty store clears too";
    ASSERT_TRUE(db->lock().exec(fill_every_table));

    auto cleared = clear_jira_cache(*db);
    ASSERT_TRUE(cleared) << cleared.error().text();
    EXPECT_EQ(rows(*db, row_counts), Strings { "000000" });
    EXPECT_EQ(rows(*db, "SELECT key FROM app_settings ORDER BY key"),
        (Strings { "WL_ISSUE_COVERED:KV-1", "daily-hours-goal", "icon_dark", "icon_mode", "icon_palette",
            "last_cached_count", "last_synced_at", "wlXissue_covered:KV-1" }));
}

// A failure halfway must not leave a half-cleared cache, such as queued writes whose worklog rows
// are already gone.
TEST(StoreClear, AFailureLeavesEverythingAsItWas)
{
    TempDir dir;
    auto db = open_at(dir.path() / "velmora.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->lock().exec(fill_every_table));
    ASSERT_TRUE(db->lock().exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON pending_writes BEGIN SELECT RAISE(ABORT, 'queue is busy'); END;"));
    auto const settings_before = rows(*db, "SELECT * FROM app_settings ORDER BY key");

    auto cleared = clear_jira_cache(*db);
    ASSERT_TRUE(cleared.is_error());
    EXPECT_EQ(cleared.error().text(), "queue is busy");
    EXPECT_EQ(rows(*db, row_counts), Strings { "111111" });
    EXPECT_EQ(rows(*db, "SELECT * FROM app_settings ORDER BY key"), settings_before);

    // The store is usable afterwards: no transaction was left open.
    ASSERT_TRUE(db->lock().exec("DROP TRIGGER refuse"));
    ASSERT_TRUE(clear_jira_cache(*db));
    EXPECT_EQ(rows(*db, row_counts), Strings { "000000" });
}

} // namespace
} // namespace kolvex::cache
