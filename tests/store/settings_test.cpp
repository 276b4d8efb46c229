/*
 * Checks reading, writing and deleting settings in a real store file. A read has three outcomes
 * that callers must keep apart: an error, success without a value, and success with a text, which
 * may be empty.
 */
#include "cache/settings.hpp"
#include "store_fixture.hpp"

#include <gtest/gtest.h>

namespace kolvex::cache {
namespace {

using testing::open_at;
using testing::rows;
using testing::TempDir;

TEST(StoreSettings, KeysAreExactAndValuesAreText)
{
    TempDir dir;
    auto db = open_at(dir.path() / "velmora.db");
    ASSERT_TRUE(db);

    EXPECT_EQ(get_setting(*db, "account_id").value(), std::nullopt) << "never written: no value, not \"\"";

    ASSERT_TRUE(set_setting(*db, "user_display_name", ""));
    EXPECT_EQ(get_setting(*db, "user_display_name").value(), std::optional<std::string>(""));

    ASSERT_TRUE(set_setting(*db, "daily-hours-goal", "6"));
    ASSERT_TRUE(set_setting(*db, "daily-hours-goal", "8"));
    EXPECT_EQ(get_setting(*db, "daily-hours-goal").value(), std::optional<std::string>("8"));
    // One row shows that the second write replaced the first, with no older "6" left beside it.
    EXPECT_EQ(rows(*db, "SELECT count(*) FROM app_settings WHERE key = 'daily-hours-goal'"),
        std::vector<std::string> { "1" });

    ASSERT_TRUE(set_setting(*db, "icon_mode", "dark"));
    // Another case or a trailing space makes another key, so both reads find nothing.
    EXPECT_EQ(get_setting(*db, "ICON_MODE").value(), std::nullopt);
    EXPECT_EQ(get_setting(*db, "icon_mode ").value(), std::nullopt);

    // A key is bound as a value, never read as SQL or as a pattern.
    ASSERT_TRUE(set_setting(*db, "wl_issue_covered:K'); DROP TABLE app_settings; --", "1"));
    EXPECT_EQ(get_setting(*db, "wl_issue_covered:K'); DROP TABLE app_settings; --").value(),
        std::optional<std::string>("1"));
    // Read as a LIKE pattern, this key would match the one stored just above.
    EXPECT_EQ(get_setting(*db, "wl_issue_covered:%").value(), std::nullopt);

    ASSERT_TRUE(delete_setting(*db, "icon_mode"));
    EXPECT_EQ(get_setting(*db, "icon_mode").value(), std::nullopt);
    EXPECT_TRUE(delete_setting(*db, "icon_mode")) << "deleting a missing key is no error";
    EXPECT_EQ(get_setting(*db, "daily-hours-goal").value(), std::optional<std::string>("8"));
}

TEST(StoreSettings, ErrorsOfTheDatabaseComeBackAsValues)
{
    TempDir dir;
    auto db = open_at(dir.path() / "velmora.db");
    ASSERT_TRUE(db);
    // The table is dropped on the open connection, since opening the file again would create it
    // anew. The read and the write must then both return SQLite's failure.
    ASSERT_TRUE(db->lock().exec("DROP TABLE app_settings"));
    auto read = get_setting(*db, "account_id");
    ASSERT_TRUE(read.is_error());
    EXPECT_EQ(read.error().text(), "no such table: app_settings");
    EXPECT_TRUE(set_setting(*db, "account_id", "x").is_error());
}

} // namespace
} // namespace kolvex::cache
