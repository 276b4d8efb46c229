// Each worklog write starts a flush: with Jira reachable, the change is on the site as soon as the
// runtime is idle again, with no other trigger.

#include "host/dispatcher.hpp"
#include "cache/worklogs.hpp"
#include "support/jira_site.hpp"
#include "support/temp_env.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

using kolvex::Json;
namespace cache = kolvex::cache;
namespace kt = kolvex::testing;

namespace {

constexpr std::int64_t START = 1'699'990'000'000;

class WorklogWriteSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.open_store();
        t.app.account_id.set(std::string(kt::JiraSite::my_account));
        kt::connect_app(t.app, site.base_url());
    }

    // Runs the command and waits until the flush it started has ended.
    Json write(std::string_view name, Json args)
    {
        auto result = dispatcher.call(name, args);
        EXPECT_TRUE(result.has_value()) << name << ": " << (result.is_error() ? result.error() : "");
        EXPECT_TRUE(t.wait_idle());
        return result.has_value() ? result.value() : Json();
    }

    std::string jira_id_of(std::string const& local_id)
    {
        for (auto const& e : t.sink.named("worklog-reconciled")) {
            if (e.payload["tempId"] == local_id)
                return e.payload["realId"].get<std::string>();
        }
        ADD_FAILURE() << local_id << " was not reconciled";
        return {};
    }

    kt::TempHome home;
    kt::JiraSite site;
    kt::TestApp t;
    kolvex::host::Dispatcher dispatcher { t.app };
};

TEST_F(WorklogWriteSyncTest, CreateEditMoveAndDeleteEachReachJira)
{
    write("create_worklog", { { "issueId", "10001" }, { "startedAtMs", START }, { "durationSec", 1500 }, { "comment", "design" } });
    auto first = jira_id_of("tmp_1");
    auto on_jira = site.model.worklog(first);
    ASSERT_TRUE(on_jira);
    EXPECT_EQ(on_jira->issue_id, "10001");
    EXPECT_EQ(on_jira->time_spent_seconds, 1500u);
    EXPECT_EQ(on_jira->author_account_id, kt::JiraSite::my_account);
    auto comment = on_jira->comment;
    ASSERT_TRUE(comment);
    auto started = on_jira->started;

    // Only the duration changes: Jira keeps its start and comment.
    write("update_worklog", { { "issueId", "10001" }, { "worklogId", first }, { "durationSec", 2400 } });
    on_jira = site.model.worklog(first);
    ASSERT_TRUE(on_jira);
    EXPECT_EQ(on_jira->time_spent_seconds, 2400u);
    EXPECT_EQ(on_jira->started, started);
    EXPECT_EQ(on_jira->comment, comment);
    EXPECT_EQ(cache::get_worklog(*t.app.db, first).value()->sync_state, "synced");

    auto moved = write("move_worklog",
        { { "oldIssueId", "10001" }, { "oldWorklogId", first }, { "oldIssueKey", "P-1" }, { "newIssueId", "10002" },
            { "startedAtMs", START }, { "durationSec", 2400 }, { "comment", "design" } });
    EXPECT_EQ(moved.dump(), R"({"newId":"tmp_2","warning":null})");
    auto second = jira_id_of("tmp_2");
    EXPECT_TRUE(site.model.worklogs_of("10001").empty());
    ASSERT_EQ(site.model.worklogs_of("10002").size(), 1u);
    EXPECT_EQ(site.model.worklogs_of("10002")[0].id, second);

    write("delete_worklog", { { "issueId", "10002" }, { "worklogId", second } });
    EXPECT_TRUE(site.model.all_worklogs().empty());
    EXPECT_FALSE(cache::get_worklog(*t.app.db, second).value());
    EXPECT_EQ(t.sink.named("pending-writes-changed").back().payload.dump(), R"({"count":0,"failed":0,"otherSites":0})");
    EXPECT_EQ(site.count("POST"), 2u);
    EXPECT_EQ(site.count("PUT"), 1u);
    EXPECT_EQ(site.count("DELETE"), 2u);
}

} // namespace

namespace {

// The pages may still hold a local id after it was reconciled with Jira's. Every write resolves
// it once, before any lookup: an edit without a comment keeps the stored comment (in the store
// and in the PUT), names the worklog's own day, and a delete names it too.
TEST_F(WorklogWriteSyncTest, WritesByAReconciledLocalIdActOnTheWorklogItNowIs)
{
    write("create_worklog", { { "issueId", "10001" }, { "startedAtMs", START }, { "durationSec", 1500 }, { "comment", "design" } });
    auto jira_id = jira_id_of("tmp_1");
    site.server.clear_requests();
    t.sink.clear();

    write("update_worklog", { { "issueId", "10001" }, { "worklogId", "tmp_1" }, { "durationSec", 2400 } });
    auto row = cache::get_worklog(*t.app.db, jira_id).value();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->comment, "design");
    EXPECT_EQ(row->duration_sec, 2400);
    EXPECT_EQ(t.sink.named("worklog-saved").at(0).payload, START);
    auto requests = site.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(Json::parse(requests[0].body)["comment"]["content"][0]["content"][0]["text"], "design");

    t.sink.clear();
    write("delete_worklog", { { "issueId", "10001" }, { "worklogId", "tmp_1" } });
    EXPECT_EQ(t.sink.named("worklog-saved").at(0).payload, START);
    EXPECT_TRUE(site.model.worklogs_of("10001").empty());
}

} // namespace
