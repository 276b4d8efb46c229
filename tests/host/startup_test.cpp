// What start-up reads back from the settings table.

#include "host/startup.hpp"
#include "cache/active_timer.hpp"
#include "cache/queue.hpp"
#include "cache/settings.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <limits>

namespace kolvex::host {
namespace {

// Whatever the parser refuses comes out as 0, just like a missing entry, so callers cannot tell a
// stored "0" from a bad one. One leading plus and leading zeros are accepted, so "007" gives 7.
// 4294967296 is one past the largest value and gives 0; it neither wraps nor stops at the maximum.
// A minus sign is refused even in "-0", and spaces are not trimmed.
TEST(StartupSettings, CachedCountIsAStrictUnsigned32BitNumber)
{
    struct Case {
        std::optional<std::string_view> text;
        std::uint32_t value;
    };
    for (auto [text, value] : std::initializer_list<Case> {
             { "42", 42 }, { "+42", 42 }, { "0", 0 }, { "007", 7 }, { "4294967295", 4294967295u },
             { "4294967296", 0 }, { "-1", 0 }, { "-0", 0 }, { " 42", 0 }, { "42 ", 0 }, { "", 0 }, { "+", 0 },
             { "++1", 0 }, { "4.2", 0 }, { "0x10", 0 }, { std::nullopt, 0 } })
        EXPECT_EQ(parse_u32_setting(text), value) << (text ? std::string(*text) : "<missing>");
}

// Here a refused text gives nullopt instead of 0, so a stored "0" stays distinct from no time at
// all. Both ends of the range parse, and one step beyond either end is refused.
TEST(StartupSettings, LastSyncIsAStrictSigned64BitNumber)
{
    using Limits = std::numeric_limits<std::int64_t>;
    struct Case {
        std::optional<std::string_view> text;
        std::optional<std::int64_t> value;
    };
    for (auto [text, value] : std::initializer_list<Case> {
             { "1700000000000", 1700000000000 }, { "-5", -5 }, { "+5", 5 }, { "0", 0 },
             { "9223372036854775807", Limits::max() }, { "-9223372036854775808", Limits::min() },
             { "9223372036854775808", std::nullopt }, { "-9223372036854775809", std::nullopt }, { "+", std::nullopt },
             { "-", std::nullopt }, { "1.5", std::nullopt }, { "", std::nullopt }, { " 5", std::nullopt },
             { "+-5", std::nullopt }, { std::nullopt, std::nullopt } })
        EXPECT_EQ(parse_i64_setting(text), value) << (text ? std::string(*text) : "<missing>");
}

TEST(StartupRestore, AFreshStoreGivesTheStartValues)
{
    testing::TestApp test;
    test.open_store();
    // The store has to be open first, because the stored state is read from it.
    restore_state(test.app);
    EXPECT_EQ(test.app.timer.get(), std::nullopt);
    auto status = test.app.sync_status.get();
    EXPECT_FALSE(status.is_syncing);
    EXPECT_EQ(status.last_synced_at, std::nullopt);
    EXPECT_EQ(status.cached_count, 0u);
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_EQ(test.app.account_id.get(), std::nullopt);
}

TEST(StartupRestore, WhatThePreviousRunStoredComesBack)
{
    testing::TestApp test;
    test.open_store();
    auto& db = *test.app.db;
    // A timer without an issue is restored too, and goes on from its stored start.
    ASSERT_TRUE(cache::save_active_timer(db, std::nullopt, std::nullopt, 1'699'999'000'000, std::string("notes")).has_value());
    ASSERT_TRUE(cache::set_setting(db, "last_cached_count", "+42").has_value());
    ASSERT_TRUE(cache::set_setting(db, "last_synced_at", "-5").has_value());
    // An empty account id is a stored value, so it must come back as an empty string and not as
    // nullopt.
    ASSERT_TRUE(cache::set_setting(db, "account_id", "").has_value());
    // An entry the previous run left in flight goes back to the queue with one more attempt.
    ASSERT_TRUE(cache::enqueue_create(db, "acc", "10001", "ABC-1", 1'699'990'000'000, 600, std::nullopt).has_value());
    // The row id is taken now because an entry in flight is no longer listed, as the check after
    // the next step shows.
    auto queued = cache::list_queued_ops(db);
    ASSERT_TRUE(queued.has_value() && queued.value().size() == 1);
    auto row_id = queued.value().front().id;
    ASSERT_TRUE(cache::set_pending_in_flight(db, row_id).has_value());
    ASSERT_TRUE(cache::list_queued_ops(db).value().empty());

    restore_state(test.app);

    timer::ActiveTimer expected { std::nullopt, std::nullopt, 1'699'999'000'000, std::string("notes") };
    EXPECT_EQ(test.app.timer.get(), expected);
    auto status = test.app.sync_status.get();
    EXPECT_EQ(status.cached_count, 42u);
    EXPECT_EQ(status.last_synced_at, -5);
    EXPECT_FALSE(status.is_syncing);
    EXPECT_EQ(test.app.account_id.get(), std::optional<std::string>(""));
    auto requeued = cache::list_queued_ops(db);
    ASSERT_TRUE(requeued.has_value());
    ASSERT_EQ(requeued.value().size(), 1u);
    // The same id shows that the existing row was put back, not replaced by a new one.
    EXPECT_EQ(requeued.value().front().id, row_id);
    EXPECT_EQ(requeued.value().front().attempts, 1);
}

TEST(StartupRestore, SettingsThatAreNotNumbersFallBack)
{
    testing::TestApp test;
    test.open_store();
    auto& db = *test.app.db;
    // Both texts contain a number that a lenient parser would pick out, 42 and 1. The strict rules
    // turn them into 0 and nullopt, and the restore itself carries on.
    ASSERT_TRUE(cache::set_setting(db, "last_cached_count", " 42").has_value());
    ASSERT_TRUE(cache::set_setting(db, "last_synced_at", "1.5").has_value());
    restore_state(test.app);
    EXPECT_EQ(test.app.sync_status.get().cached_count, 0u);
    EXPECT_EQ(test.app.sync_status.get().last_synced_at, std::nullopt);
}

TEST(StartupStore, AStoreThatCannotBeOpenedGivesTheStartUpMessage)
{
    testing::TempDir dir;
    // A folder where the database file should be.
    std::filesystem::create_directories(dir.path() / "velmora.db");
    auto db = open_store(dir.path() / "velmora.db");
    ASSERT_TRUE(db.is_error());
    EXPECT_TRUE(db.error().starts_with("failed to open SQLite database: ")) << db.error();
    // The text must go on after the prefix with a reason, whose wording is left open.
    EXPECT_GT(db.error().size(), std::string("failed to open SQLite database: ").size());
}

}
}
