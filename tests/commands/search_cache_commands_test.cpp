// The cache-only issue lists through the dispatcher: the cache search and the recent issues.

#include "host/dispatcher.hpp"
#include "cache/issues.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

using kolvex::Json;
using kolvex::host::Dispatcher;
namespace cache = kolvex::cache;

namespace {

// Runs the cache-only list commands through a real Dispatcher and checks the JSON they answer.
// SetUp opens the store first, because the rows written by a test and the commands that read them
// share t.app.db. Tests fill the issue cache with upsert and the recent_worklogs table with
// add_recent, then read back through call, which records an error as a test failure. Where a
// refusal is expected, the test uses dispatcher.call directly.
class CacheListsTest : public ::testing::Test {
protected:
    void SetUp() override { t.open_store(); }

    void upsert(cache::IssueUpsert const& row) { ASSERT_TRUE(cache::upsert_issue(*t.app.db, row).has_value()); }

    // A recent entry as the stop routine leaves it, written directly so that it may name an issue
    // the cache does not hold.
    void add_recent(std::string const& key, std::string const& id, std::string const& summary, std::int64_t at)
    {
        auto guard = t.app.db->lock();
        ASSERT_TRUE(guard.run("INSERT INTO recent_worklogs (issue_key, issue_id, summary, logged_at) VALUES (?1, ?2, ?3, ?4)",
                             key, id, summary, at)
                        .has_value());
    }

    Json call(std::string_view name, Json args)
    {
        auto result = dispatcher.call(name, args);
        // ASSERT_TRUE needs a void function, so a failed call is recorded here and the test goes
        // on with a default Json.
        EXPECT_TRUE(result.has_value()) << name << ": " << (result.is_error() ? result.error() : "");
        return result.has_value() ? result.value() : Json();
    }

    kolvex::testing::TestApp t;
    // Declared after t because it is built from t.app; members are initialised in declaration
    // order.
    Dispatcher dispatcher { t.app };
};

TEST_F(CacheListsTest, CacheSearchMapsRowsAndLeavesAbsentKeysOut)
{
    // The values are positional, so a new field in the middle of IssueUpsert would shift them. The
    // assignee "a@x" and "acc" and the parent "PROJ-0" are stored too, yet the expected text below
    // has no key for them.
    cache::IssueUpsert full { "PROJ-1", "1", "Login fails 100%", "indeterminate", 2, "a@x", "acc", "PROJ-0", "Parent",
        "Bug", 60, 120, 3600, 1800, "EPIC-1", "The epic" };
    upsert(full);
    upsert({ .issue_key = "PROJ-2", .issue_id = "2", .summary = "Logout" });

    auto found = call("search_issues_cache", { { "query", "100%" } });
    EXPECT_EQ(found.dump(),
        R"([{"issueKey":"PROJ-1","issueId":"1","summary":"Login fails 100%","statusCategory":"indeterminate",)"
        R"("issueType":"Bug","timeSpent":60,"aggregateTimeSpent":120,"timeOriginalEstimate":3600,"timeEstimate":1800,)"
        R"("epicKey":"EPIC-1","epicSummary":"The epic"}])");

    // The query reaches the cache as sent: punctuation a Jira search would drop still matters here.
    EXPECT_EQ(call("search_issues_cache", { { "query", "proj-2" } }).dump(),
        R"([{"issueKey":"PROJ-2","issueId":"2","summary":"Logout"}])");
    // Both summaries contain "Log", so dropping the "(" would return two rows instead of none.
    EXPECT_EQ(call("search_issues_cache", { { "query", "Log(" } }).dump(), "[]");
    EXPECT_EQ(call("search_issues_cache", { { "query", "" } }).size(), 2u);
}

TEST_F(CacheListsTest, CacheSearchRefusesAMissingQuery)
{
    // A missing key is refused, whereas the empty query in the test above returns both rows.
    auto result = dispatcher.call("search_issues_cache", Json::object());
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error(),
        "invalid args `query` for command `search_issues_cache`: command search_issues_cache missing required key query");
}

TEST_F(CacheListsTest, RecentIssuesLimitDefaultsToFiveAndNeverBelowOne)
{
    // The times run from 1001 to 1007, which makes R-7 the newest. Seven rows exceed the default
    // of 5 and still fall short of the limit 100.
    for (int i = 1; i <= 7; ++i)
        add_recent("R-" + std::to_string(i), std::to_string(i), "Recent " + std::to_string(i), 1000 + i);

    struct Case {
        Json args;
        std::size_t count;
    };
    // A null limit counts as absent and gives 5, 0 is raised to 1, and 100 gives the 7 rows there
    // are.
    for (auto const& [args, count] : std::initializer_list<Case> {
             { Json::object(), 5 },
             { { { "limit", nullptr } }, 5 },
             { { { "limit", 0 } }, 1 },
             { { { "limit", 3 } }, 3 },
             { { { "limit", 100 } }, 7 },
         }) {
        auto list = call("get_recent_issues", args);
        // Must stop the test on a wrong size, since the next line reads list[0].
        ASSERT_EQ(list.size(), count) << args.dump();
        EXPECT_EQ(list[0]["issueKey"], "R-7") << "newest first";
    }
    // A negative limit is refused while the arguments are read, not raised to 1 as 0 is.
    auto refused = dispatcher.call("get_recent_issues", { { "limit", -1 } });
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error(),
        "invalid args `limit` for command `get_recent_issues`: invalid value: negative integer, expected u32");
}

TEST_F(CacheListsTest, RecentEntryNamesTheIssueAndTheCachedRowAddsTheRest)
{
    // The cached summary differs from the logged one on purpose: the answer keeps "Summary when
    // logged" and takes status, type, time and epic key from this row.
    upsert({ .issue_key = "C-1", .issue_id = "11", .summary = "Summary now", .status_category = "new", .issue_type = "Task", .time_spent = 300, .epic_key = "E-1" });
    add_recent("C-1", "11", "Summary when logged", 2000);
    add_recent("U-1", "21", "Not cached", 1000);

    EXPECT_EQ(call("get_recent_issues", Json::object()).dump(),
        R"([{"issueKey":"C-1","issueId":"11","summary":"Summary when logged","statusCategory":"new","issueType":"Task",)"
        R"("timeSpent":300,"epicKey":"E-1"},{"issueKey":"U-1","issueId":"21","summary":"Not cached"}])");
}

} // namespace
