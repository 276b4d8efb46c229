// The refresh status read at start-up and through get_sync_status, and the pages' own batch of
// issue rows.

#include "host/dispatcher.hpp"
#include "host/startup.hpp"
#include "cache/issues.hpp"
#include "cache/settings.hpp"
#include "commands/refresh_cache.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

using kolvex::Json;
using kolvex::host::Dispatcher;
namespace cache = kolvex::cache;
namespace commands = kolvex::commands;

namespace {

// Needs no Jira site: the commands tested here work on the store and the status alone, so opening
// the store is all the setup there is.
class RefreshStatusTest : public ::testing::Test {
protected:
    void SetUp() override { t.open_store(); }

    std::uint32_t issue_count() { return cache::get_issue_count(*t.app.db).value(); }

    kolvex::testing::TestApp t;
    Dispatcher dispatcher { t.app };
};

// The two settings are read independently. One that is missing or does not parse falls back to its
// own default, null for the time and 0 for the count, without affecting the other.
TEST_F(RefreshStatusTest, StatusAfterRestartComesFromTheTwoSettings)
{
    struct Case {
        std::optional<std::string> synced_at;
        std::optional<std::string> count;
        char const* json;
    };
    // The time is signed, so -5 is kept, and a leading plus is accepted, so +7 becomes 7. The
    // trailing space in "12 " makes the whole value unreadable. The count has to fit 32 unsigned
    // bits: 4294967295 is the largest accepted, 4294967296 and -1 become 0.
    for (auto const& c : std::initializer_list<Case> {
             { std::nullopt, std::nullopt, R"({"isSyncing":false,"lastSyncedAt":null,"cachedCount":0,"error":null})" },
             { "1700000000123", "150", R"({"isSyncing":false,"lastSyncedAt":1700000000123,"cachedCount":150,"error":null})" },
             { "-5", "+7", R"({"isSyncing":false,"lastSyncedAt":-5,"cachedCount":7,"error":null})" },
             { "12 ", "-1", R"({"isSyncing":false,"lastSyncedAt":null,"cachedCount":0,"error":null})" },
             { "soon", "4294967296", R"({"isSyncing":false,"lastSyncedAt":null,"cachedCount":0,"error":null})" },
             { "", "4294967295", R"({"isSyncing":false,"lastSyncedAt":null,"cachedCount":4294967295,"error":null})" },
         }) {
        // The cases share one store, so both keys are set or removed every time and nothing
        // carries over. Removing a key that was never set must succeed too, as the first case does
        // on a fresh store.
        for (auto [key, value] : { std::pair { commands::LAST_SYNCED_AT_SETTING, c.synced_at },
                 std::pair { commands::LAST_CACHED_COUNT_SETTING, c.count } }) {
            if (value)
                ASSERT_TRUE(cache::set_setting(*t.app.db, key, *value).has_value());
            else
                ASSERT_TRUE(cache::delete_setting(*t.app.db, key).has_value());
        }
        // Stands in for the restart: the status is rebuilt from the settings as they are now.
        kolvex::host::restore_state(t.app);
        auto status = dispatcher.call("get_sync_status");
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status.value().dump(), c.json);
    }
}

TEST_F(RefreshStatusTest, BatchStoresRowsAsTheyCameInEitherForm)
{
    // A row may be an object with named members or an array whose position decides the field.
    // Members left out of the object are stored as NULL and an unknown one is ignored. The array
    // has to give all 16 values in order; the email is the sixth and the time estimate, 40, the
    // fourteenth.
    Json rows = Json::array({
        { { "issueKey", "B-1" }, { "issueId", "1" }, { "summary", "Object row" }, { "priorityOrder", nullptr },
            { "statusCategory", "new" }, { "assigneeAccountId", "acc-1" }, { "epicKey", "E-1" },
            { "unknownKey", { 1, 2 } } },
        Json::array({ "B-2", "2", "Array row", "indeterminate", 1, "me@example.com", nullptr, "P-1", "Parent", "Story",
            10, 20, 30, 40, "E-2", "Epic two" }),
    });
    auto result = dispatcher.call("upsert_issues_batch", { { "issues", rows } });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result.value().is_null());

    auto guard = t.app.db->lock();
    auto row = guard.query("SELECT priority_order, assignee_account_id, epic_key, assignee_email FROM issues WHERE issue_key = 'B-1'").release_value();
    ASSERT_TRUE(row.step().value());
    EXPECT_TRUE(row.is_null(0)) << "a null rank is stored as NULL";
    EXPECT_EQ(row.text(1).value(), "acc-1");
    EXPECT_EQ(row.text(2).value(), "E-1");
    EXPECT_TRUE(row.is_null(3));
    auto second = guard.query("SELECT priority_order, assignee_email, parent_key, time_estimate, epic_summary FROM issues WHERE issue_key = 'B-2'").release_value();
    ASSERT_TRUE(second.step().value());
    EXPECT_EQ(second.int64(0).value(), 1);
    EXPECT_EQ(second.text(1).value(), "me@example.com");
    EXPECT_EQ(second.text(2).value(), "P-1");
    EXPECT_EQ(second.int64(3).value(), 40);
    EXPECT_EQ(second.text(4).value(), "Epic two");
}

// An empty list is valid input and gets the same null reply as a batch that stored rows.
TEST_F(RefreshStatusTest, EmptyBatchRepliesNullAndWritesNothing)
{
    auto result = dispatcher.call("upsert_issues_batch", { { "issues", Json::array() } });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result.value().is_null());
    EXPECT_EQ(issue_count(), 0u);
}

TEST_F(RefreshStatusTest, ABatchWithAnUnreadableRowIsRefusedWholeAndStoresNothing)
{
    Json good = { { "issueKey", "OK-1" }, { "issueId", "1" }, { "summary", "fine" } };
    Json twice_key = good;
    twice_key["issueKey"] = "OK-2";
    // A member given twice: the object keeps both, as a duplicate-preserving reader would.
    twice_key.get_ref<Json::object_t&>().push_back({ "issueKey", "OK-3" });
    ASSERT_EQ(twice_key.size(), 4u);

    struct Case {
        Json bad_row;
        std::string reason;
    };
    // Rows are numbered from 0, so the bad one, sent second, is "row 1". A wrong type in an
    // optional field such as timeSpent names the field, whereas a null issueId gives the type
    // message alone. Fractions are refused, not rounded.
    for (auto const& c : std::initializer_list<Case> {
             { { { "issueId", "2" }, { "summary", "no key" } }, "row 1: missing field `issueKey`" },
             { { { "issueKey", "X-2" }, { "issueId", nullptr }, { "summary", "s" } },
                 "row 1: invalid type: null, expected a string" },
             { { { "issueKey", "X-2" }, { "issueId", "2" }, { "summary", "s" }, { "timeSpent", 1.5 } },
                 "row 1: field `timeSpent`: invalid type: floating point, expected i64" },
             { { { "issueKey", "X-2" }, { "issueId", "2" }, { "summary", "s" }, { "epicKey", 7 } },
                 "row 1: field `epicKey`: invalid type: integer, expected a string" },
             { twice_key, "row 1: duplicate field `issueKey`" },
             { Json::array({ "X-2", "2", "s" }), "row 1: invalid length 3, expected struct IssueCacheRow with 16 elements" },
             { "X-2", "row 1: invalid type: string, expected struct IssueCacheRow" },
         }) {
        // The readable row goes first on purpose: if rows were written as they were read, it would
        // already be in the table when the second one fails.
        auto result = dispatcher.call("upsert_issues_batch", { { "issues", Json::array({ good, c.bad_row }) } });
        ASSERT_TRUE(result.is_error()) << c.reason;
        EXPECT_EQ(result.error(), "invalid args `issues` for command `upsert_issues_batch`: " + c.reason);
        EXPECT_EQ(issue_count(), 0u) << "the good row before it is not stored either: " << c.reason;
    }
    // A single valid row without the surrounding list is refused as well, and since no row is at
    // fault the message has no row number.
    auto not_a_list = dispatcher.call("upsert_issues_batch", { { "issues", good } });
    ASSERT_TRUE(not_a_list.is_error());
    EXPECT_EQ(not_a_list.error(), "invalid args `issues` for command `upsert_issues_batch`: invalid type: map, expected a sequence");
}

// Compares whole strings, so the member names and their order are fixed too. An absent error is
// written as null and its key is kept.
TEST_F(RefreshStatusTest, StatusAndProgressWireForms)
{
    kolvex::SyncStatus status { true, 42, 7, "API error (500): boom" };
    EXPECT_EQ(commands::to_json(status).dump(), R"({"isSyncing":true,"lastSyncedAt":42,"cachedCount":7,"error":"API error (500): boom"})");
    EXPECT_EQ(commands::to_json(commands::SyncProgressEvent { 100, false, std::nullopt }).dump(),
        R"({"synced":100,"done":false,"error":null})");
    EXPECT_EQ(commands::to_json(commands::SyncProgressEvent { 3, true, "x" }).dump(), R"({"synced":3,"done":true,"error":"x"})");
}

} // namespace
