// Jira answers 404 to a worklog PUT or DELETE when the worklog is gone, but also when time
// tracking is off on the site or the user may not see the issue. The flush reads the issue's
// worklogs once before it takes a 404 as gone: gone only when that list reads without the
// worklog; otherwise the row ends refused with Jira's text and the worklog stays in view; a list
// that does not come back keeps the row queued.

#include "cache/worklogs.hpp"
#include "jira/client.hpp"
#include "jira/formats.hpp"
#include "state/events.hpp"
#include "sync/connectivity.hpp"
#include "sync_fixture.hpp"

using namespace kolvex;
using namespace kolvex::testing;

namespace {

constexpr std::int64_t START = 1'700'000'000'000; // 2023-11-14T22:13:20Z

enum class Situation { DeletedInJira,
    TimeTrackingOff,
    IssueHidden,
    ListUnavailable };

struct Case {
    char const* name;
    cache::OpKind op;
    Situation situation;
    std::optional<std::string> state; // the worklog row after one flush (none: gone from the store)
    std::optional<std::string> error; // its sync error
    bool ended; // the row left the queue
    bool warned;
};

class NotFoundTest : public SyncTest, public ::testing::WithParamInterface<Case> { };

TEST_P(NotFoundTest, A404IsGoneOnlyWhenTheIssuesListLacksTheWorklog)
{
    auto const& c = GetParam();
    start_site();
    auto id = site->model.add_worklog({ .id = "", .issue_id = "10001", .author_account_id = JiraSite::my_account, .started = jira::format_jira_datetime(START), .time_spent_seconds = 1800 });
    std::vector<cache::WorklogUpsert> fetched { { id, "10001", "P-1", JiraSite::my_account, std::string("c"), START, 1800 } };
    ASSERT_TRUE(cache::replace_synced_worklogs_for_issue(db(), "10001", fetched, cache::Prune::No).has_value());
    if (c.op == cache::OpKind::Update) {
        ASSERT_TRUE(cache::enqueue_update(db(), "10001", id, START, 900, std::string("more")).has_value());
    } else {
        ASSERT_TRUE(cache::enqueue_delete(db(), "10001", id).has_value());
    }
    char const* method = c.op == cache::OpKind::Update ? "PUT" : "DELETE";

    switch (c.situation) {
    case Situation::DeletedInJira:
        ASSERT_TRUE(jira::JiraClient(site->base_url(), JiraSite::my_email, JiraSite::my_token).delete_worklog("10001", id).has_value());
        break;
    case Situation::TimeTrackingOff:
        site->model.set_time_tracking(false);
        break;
    case Situation::IssueHidden:
        site->model.set_issue_hidden("P-1", true);
        break;
    case Situation::ListUnavailable:
        site->server.inject(method, fake::WORKLOG_PATH, fake::FakeResponse::text(404, "Not found"));
        site->server.inject("GET", fake::WORKLOGS_PATH, fake::FakeResponse::text(503, "Busy"));
        break;
    }
    site->server.clear_requests();
    flush();

    std::vector<std::string> sent;
    for (auto const& request : site->server.requests())
        sent.push_back(request.method + " " + request.raw_path);
    EXPECT_EQ(sent, (std::vector<std::string> { std::string(method) + " /rest/api/3/issue/10001/worklog/" + id, "GET /rest/api/3/issue/10001/worklog" }))
        << "the list is read once";
    EXPECT_EQ(worklog_state(id), c.state);
    if (c.state) {
        auto row = cache::get_worklog(db(), id);
        ASSERT_TRUE(row.has_value() && row.value());
        EXPECT_EQ(row.value()->sync_error, c.error);
    }
    EXPECT_EQ(queue_rows().empty(), c.ended);
    EXPECT_EQ(t.sink.count(events::sync_warning), c.warned ? 1u : 0u);
    EXPECT_TRUE(sync::is_online(t.app));
    if (c.situation != Situation::DeletedInJira) {
        EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u) << "Jira still books it";
    }
}

using K = cache::OpKind;
using S = Situation;
std::string const TRACKING_OFF = R"(API error (404): {"errorMessages":["Time tracking is disabled."],"errors":{}})";
std::string const HIDDEN
    = R"(API error (404): {"errorMessages":["Issue does not exist or you do not have permission to see it."],"errors":{}})";

INSTANTIATE_TEST_SUITE_P(Answers, NotFoundTest,
    ::testing::Values(Case { "update_deleted_in_jira", K::Update, S::DeletedInJira, "gone",
                          R"(API error (404): {"errorMessages":["Cannot find worklog with id: 20001"],"errors":{}})", true, true },
        Case { "delete_deleted_in_jira", K::Delete, S::DeletedInJira, std::nullopt, std::nullopt, true, false },
        Case { "update_time_tracking_off", K::Update, S::TimeTrackingOff, "failed", TRACKING_OFF, true, true },
        Case { "delete_time_tracking_off", K::Delete, S::TimeTrackingOff, "failed", TRACKING_OFF, true, true },
        Case { "update_issue_hidden", K::Update, S::IssueHidden, "failed", HIDDEN, true, true },
        Case { "delete_issue_hidden", K::Delete, S::IssueHidden, "failed", HIDDEN, true, true },
        Case { "update_list_unavailable", K::Update, S::ListUnavailable, "pending_update", std::nullopt, false, false },
        Case { "delete_list_unavailable", K::Delete, S::ListUnavailable, "pending_delete", std::nullopt, false, false }),
    [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

// The delete step of a move answered 404 while the issue's list still holds the old worklog: both
// stay in view with the warning, instead of the old one vanishing here while Jira still books it.
TEST_F(SyncTest, TheDeleteStepOfAMoveAnswered404WhileTheWorklogStaysIsAWarning)
{
    start_site();
    auto old_id = site->model.add_worklog({ .id = "", .issue_id = "10001", .author_account_id = JiraSite::my_account, .started = jira::format_jira_datetime(START), .time_spent_seconds = 1800 });
    std::vector<cache::WorklogUpsert> fetched { { old_id, "10001", "P-1", JiraSite::my_account, std::string("c"), START, 1800 } };
    ASSERT_TRUE(cache::replace_synced_worklogs_for_issue(db(), "10001", fetched, cache::Prune::No).has_value());
    ASSERT_TRUE(cache::enqueue_move(db(), JiraSite::my_account, "10001", old_id, "P-1", "10002", "P-2", START, 1800,
        std::string("c"))
                    .has_value());
    site->server.inject("DELETE", fake::WORKLOG_PATH, fake::FakeResponse::text(404, "Not found"));
    flush();

    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_EQ(site->model.worklogs_of("10002").size(), 1u);
    EXPECT_EQ(worklog_state(old_id), "synced") << "shown again";
    auto warnings = t.sink.named(events::sync_warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].payload["message"], std::string(sync::ORIGINAL_STILL_EXISTS) + "P-1");
    EXPECT_TRUE(queue_rows().empty());
}

} // namespace
