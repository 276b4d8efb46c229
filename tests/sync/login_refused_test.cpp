// A login Jira does not take holds the queue: a token revoked or expired (Jira then serves the
// request as an anonymous user: a worklog's issue answers 404 with "X-Seraph-LoginReason:
// AUTHENTICATED_FAILED"), an account locked behind a CAPTCHA (403), or a plain 403. Nothing is
// ended as refused, nothing is written, no warning; the rows go out once the connection is mended.

#include "cache/worklogs.hpp"
#include "jira/client.hpp"
#include "jira/records.hpp"
#include "state/events.hpp"
#include "sync/connectivity.hpp"
#include "sync_fixture.hpp"

using namespace kolvex;
using namespace kolvex::testing;

namespace {

constexpr std::int64_t START = 1'700'000'000'000; // 2023-11-14T22:13:20Z

enum class Refusal { RevokedToken,
    Captcha,
    Plain403 };

struct Case {
    char const* name;
    Refusal refusal;
    char const* error_start; // the queued row's last error begins with it
};

class LoginRefusedTest : public SyncTest, public ::testing::WithParamInterface<Case> { };

TEST_P(LoginRefusedTest, KeepsTheWritesQueuedUntilTheConnectionIsMended)
{
    auto const& c = GetParam();
    start_site();
    switch (c.refusal) {
    case Refusal::RevokedToken:
        connect_app(t.app, site->base_url(), "tok-revoked");
        break;
    case Refusal::Captcha:
        // Someone tried a wrong token once too often: the login now needs a CAPTCHA.
        site->model.set_captcha_after_failed_logins(1);
        (void)jira::JiraClient(site->base_url(), JiraSite::my_email, "wrong").get_myself();
        break;
    case Refusal::Plain403:
        site->server.inject("POST", fake::WORKLOGS_PATH, fake::FakeResponse::text(403, "Forbidden"));
        break;
    }
    auto first = enqueue_create("10001", "P-1", START, 600, std::string("note"));
    auto behind = enqueue_create("10002", "P-2", START + 60'000, 300);
    site->server.clear_requests();
    flush();

    EXPECT_TRUE(site->model.all_worklogs().empty());
    EXPECT_EQ(site->count("POST"), 1u) << "the run stops at the first row";
    auto rows = queue_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, "queued");
    EXPECT_EQ(rows[0].attempts, 1);
    ASSERT_TRUE(rows[0].last_error);
    EXPECT_TRUE(rows[0].last_error->starts_with(c.error_start)) << *rows[0].last_error;
    EXPECT_EQ(worklog_state(first), "pending_create");
    EXPECT_EQ(worklog_state(behind), "pending_create");
    EXPECT_EQ(t.sink.count(events::sync_warning), 0u);
    EXPECT_TRUE(sync::is_online(t.app)) << "Jira answered";

    // The user mends the connection (a new token; signing in once in the browser clears the
    // CAPTCHA): the next run after the back-off sends both.
    site->model.set_captcha_after_failed_logins(0);
    connect_app(t.app, site->base_url());
    t.clock.advance(600'000);
    flush();
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_EQ(site->model.worklogs_of("10002").size(), 1u);
    EXPECT_EQ(t.sink.count(events::sync_warning), 0u);
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginRefusedTest,
    ::testing::Values(Case { "revoked_token", Refusal::RevokedToken,
                          "API error (401): Jira did not accept the e-mail and API token and answered as an anonymous user "
                          "(status 404, X-Seraph-LoginReason: AUTHENTICATED_FAILED)" },
        Case { "captcha", Refusal::Captcha,
            "API error (401): Jira did not accept the e-mail and API token and answered as an anonymous user "
            "(status 403, X-Seraph-LoginReason: AUTHENTICATION_DENIED)" },
        Case { "plain_403", Refusal::Plain403, "API error (403): Forbidden" }),
    [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

// The delete step of a move refused by the login: the new worklog stays, and the row, now a plain
// delete of the old one, waits for the mended connection instead of ending with a warning.
TEST_F(SyncTest, TheDeleteStepOfAMoveRefusedByTheLoginWaitsForIt)
{
    start_site();
    auto old_id = site->model.add_worklog({ .id = "", .issue_id = "10001", .author_account_id = JiraSite::my_account, .started = "2023-11-14T22:13:20.000+0000", .time_spent_seconds = 1800 });
    std::vector<cache::WorklogUpsert> fetched { { old_id, "10001", "P-1", JiraSite::my_account, std::string("c"), START, 1800 } };
    ASSERT_TRUE(cache::replace_synced_worklogs_for_issue(db(), "10001", fetched, cache::Prune::No).has_value());
    ASSERT_TRUE(cache::enqueue_move(db(), JiraSite::my_account, "10001", old_id, "P-1", "10002", "P-2", START, 1800,
        std::string("c"))
                    .has_value());
    site->server.inject("DELETE", fake::WORKLOG_PATH, fake::FakeResponse::text(403, "Forbidden"));
    flush();

    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_EQ(site->model.worklogs_of("10002").size(), 1u);
    EXPECT_EQ(t.sink.count(events::sync_warning), 0u);
    auto rows = queue_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].op, "delete");
    EXPECT_EQ(rows[0].status, "queued");
    EXPECT_EQ(rows[0].last_error, "API error (403): Forbidden");
    EXPECT_EQ(worklog_state(old_id), "pending_delete"); // still hidden

    t.clock.advance(600'000);
    flush();
    EXPECT_TRUE(site->model.worklogs_of("10001").empty());
    EXPECT_EQ(site->model.worklogs_of("10002").size(), 1u);
    EXPECT_TRUE(queue_rows().empty());
}

} // namespace
