// Time the user tracked reaches Jira exactly once: the flush under lost, late and failing answers,
// failing store writes and a connection to another site. Each case is checked through what
// reached the fake Jira (its request log and the worklogs it holds).

#include "host/dispatcher.hpp"
#include "cache/issues.hpp"
#include "cache/worklogs.hpp"
#include "jira/formats.hpp"
#include "sync/connectivity.hpp"
#include "state/events.hpp"
#include "sync_fixture.hpp"

#include <thread>

using namespace std::chrono_literals;
using namespace kolvex;
using namespace kolvex::testing;

namespace {

constexpr std::int64_t START = 1'700'000'000'000;

class ExactlyOnceTest : public SyncTest {
protected:
    // A create that Jira saves while its answer is lost on the way: the flush goes offline with
    // the row back in the queue, marked as sent.
    std::string create_whose_answer_is_lost(std::string const& issue_id = "10001", std::string const& key = "P-1",
        std::int64_t start = START, std::int64_t seconds = 2700)
    {
        auto local = enqueue_create(issue_id, key, start, seconds, std::string("review"));
        site->server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Drop);
        flush();
        EXPECT_FALSE(sync::is_online(t.app));
        auto rows = queue_rows();
        EXPECT_EQ(rows.size(), 1u);
        return local;
    }

    // Online again without the flush that going online starts.
    void online()
    {
        sync::set_online(t.app, true);
        EXPECT_TRUE(t.wait_idle());
    }

    void break_statement(std::string const& name, std::string const& when)
    {
        ASSERT_TRUE(db().lock().exec("CREATE TRIGGER " + name + " " + when + " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END").has_value());
    }
    void mend(std::string const& name) { ASSERT_TRUE(db().lock().exec("DROP TRIGGER " + name).has_value()); }

    std::optional<std::string> sent_at(std::size_t row)
    {
        auto guard = db().lock();
        auto statement = guard.query("SELECT sent_at_ms FROM pending_writes ORDER BY id LIMIT 1 OFFSET ?1",
            static_cast<std::int64_t>(row));
        if (!statement.value().step().value_or(false) || statement.value().is_null(0))
            return std::nullopt;
        return std::to_string(statement.value().int64(0).value());
    }
};

// A look on Jira that does not come back with the full list says nothing about whether the worklog
// is there: the row waits (offline, or with its back-off) and looks again; it never posts again.
TEST_F(ExactlyOnceTest, AFailedDuplicateCheckNeverLeadsToASecondPost)
{
    start_site();
    struct Case {
        char const* name;
        fake::FakeResponse answer;
        bool goes_offline;
    };
    Case const cases[] = {
        { "rate limited", fake::rate_limited(1), false },
        { "server error", fake::FakeResponse::text(503, "Service Unavailable"), false },
        { "cut answer", fake::FakeResponse::cut_body(200, "{\"worklogs\":[", 400), true },
        { "answer that does not read", fake::FakeResponse::text(200, "<html>maintenance</html>", "text/html"), false },
    };
    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto issue_id = std::to_string(10100 + n);
        site->model.add_issue({ .id = issue_id, .key = "CHK-" + std::to_string(n++), .fields = Json { { "summary", c.name } } });
        auto local = create_whose_answer_is_lost(issue_id, "CHK", START, 1800);
        ASSERT_EQ(site->model.worklogs_of(issue_id).size(), 1u);
        site->server.inject("GET", fake::WORKLOGS_PATH, c.answer);
        site->server.clear_requests();
        online();
        EXPECT_EQ(site->count("GET"), 1u);
        EXPECT_EQ(site->count("POST"), 0u);
        EXPECT_EQ(sync::is_online(t.app), !c.goes_offline);
        ASSERT_EQ(queue_rows().size(), 1u);
        EXPECT_EQ(queue_rows()[0].status, "queued");

        // The next look that works finds the worklog and records it.
        t.clock.advance(3'600'000);
        online();
        flush();
        EXPECT_EQ(site->count("POST"), 0u);
        auto saved = site->model.worklogs_of(issue_id);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(worklog_state(saved[0].id), "synced");
        EXPECT_EQ(worklog_state(local), std::nullopt);
        EXPECT_TRUE(queue_rows().empty());
    }
}

// A POST that could not even connect left nothing on Jira: it is not marked as sent, so once Jira
// is back the row posts at once rather than waiting two minutes to look for what it made.
TEST_F(ExactlyOnceTest, ACreateThatCouldNotConnectPostsAtOnceWhenJiraIsBack)
{
    t.app.timings.recheck_unanswered = Timings {}.recheck_unanswered;
    auto const refused = fake::refused_base_url();
    connect_app(t.app, refused);
    enqueue_create("10001", "P-1", START, 1800, std::string("refused"));
    flush();
    EXPECT_FALSE(sync::is_online(t.app));
    ASSERT_EQ(queue_rows().size(), 1u);
    EXPECT_EQ(sent_at(0), std::nullopt);

    start_site(port_of(refused));
    online();
    flush();
    EXPECT_EQ(site->count("GET"), 0u) << "nothing to look for";
    EXPECT_EQ(site->count("POST"), 1u);
    ASSERT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_TRUE(queue_rows().empty());
}

// Jira commits a create slowly: the client gives up, the worklog appears a moment later. The row
// does not look again before two minutes after its send, by then the worklog is there and is
// recorded instead of posted twice. The wait holds across a restart too.
TEST_F(ExactlyOnceTest, ACreateWithoutAnAnswerIsLookedForOnlyTwoMinutesAfterItsSend)
{
    t.app.timings.recheck_unanswered = Timings {}.recheck_unanswered;
    t.app.timings.jira_request_timeout = 300ms;
    start_site();
    auto local = enqueue_create("10001", "P-1", START, 3600, std::string("slow"));
    site->server.commit_after("POST", fake::WORKLOGS_PATH, 700ms);
    auto sent = t.clock.now();
    flush();
    EXPECT_FALSE(sync::is_online(t.app));
    EXPECT_TRUE(site->model.worklogs_of("10001").empty()); // not committed yet
    ASSERT_EQ(queue_rows().size(), 1u);
    EXPECT_EQ(sent_at(0), std::to_string(sent));

    // Back online at once (the flush it starts takes nothing), then a restart: still waiting.
    online();
    ASSERT_TRUE(cache::reset_in_flight(db()).has_value());
    t.clock.advance(119'999);
    flush();
    EXPECT_EQ(site->server.request_count(), 1u);

    ASSERT_TRUE(eventually([&] { return site->model.worklogs_of("10001").size() == 1; })); // Jira commits
    t.clock.advance(1);
    flush();
    auto log = site->server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].method + " " + log[1].raw_path, "GET /rest/api/3/issue/10001/worklog");
    auto saved = site->model.worklogs_of("10001");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(t.sink.named(events::worklog_reconciled).at(0).payload["realId"], saved[0].id);
    EXPECT_EQ(worklog_state(local), std::nullopt);
    EXPECT_TRUE(queue_rows().empty());
}

// Jira turned the POST away (here: its rate limit): it made nothing, so the next try posts as soon
// as it is due, without looking and without the wait of an unanswered send.
TEST_F(ExactlyOnceTest, ACreateJiraTurnedAwayIsPostedAgainWithoutLooking)
{
    t.app.timings.recheck_unanswered = Timings {}.recheck_unanswered;
    start_site();
    enqueue_create("10001", "P-1", START, 600);
    site->server.inject("POST", fake::WORKLOGS_PATH, fake::rate_limited(1));
    flush();
    EXPECT_EQ(sent_at(0), std::nullopt);
    t.clock.advance(1'000);
    flush();
    EXPECT_EQ(site->count("GET"), 0u);
    EXPECT_EQ(site->count("POST"), 2u);
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_TRUE(queue_rows().empty());
}

// A row whose key names another issue than its id: the look goes to the id, where the POST went.
TEST_F(ExactlyOnceTest, TheDuplicateCheckReadsTheIssueThePostWentTo)
{
    start_site();
    create_whose_answer_is_lost("10001", "P-2");
    site->server.clear_requests();
    online();
    EXPECT_EQ(site->count("POST"), 0u);
    auto log = site->server.requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].method + " " + log[0].raw_path, "GET /rest/api/3/issue/10001/worklog");
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_TRUE(site->model.worklogs_of("10002").empty());
    EXPECT_TRUE(queue_rows().empty());
}

// A worklog without an author (optional in Jira's schema) does not fail the look: the row finds its
// own worklog beside it, never takes the authorless one for it, and posts nothing again.
TEST_F(ExactlyOnceTest, TheDuplicateCheckReadsPastAWorklogWithoutAnAuthor)
{
    start_site();
    auto authorless = site->model.add_worklog({ .id = "", .issue_id = "10001", .author_account_id = "", .started = jira::format_jira_datetime(START), .time_spent_seconds = 2700 });
    auto local = create_whose_answer_is_lost();
    online();
    EXPECT_EQ(site->count("POST"), 1u);
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 2u);
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(worklog_state(local), std::nullopt) << "reconciled under Jira's id";
    EXPECT_EQ(worklog_state(authorless), std::nullopt) << "not taken for it";
}

// Recording Jira's id and the queue step after it are one transaction. When the store cannot take
// them, neither happens: the row stays a create marked as sent, and the next run finds its own
// worklog and records it (before, the worklog row took Jira's id while the row stayed, and the
// retry took that row for another worklog and posted again).
TEST_F(ExactlyOnceTest, JirasIdAndTheQueueStepAreRecordedTogetherOrNotAtAll)
{
    start_site();
    auto local = enqueue_create("10001", "P-1", START, 1200);
    break_statement("no_queue_delete", "BEFORE DELETE ON pending_writes");
    flush();
    ASSERT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_EQ(worklog_state(local), "pending_create"); // nothing of the answer was recorded
    ASSERT_EQ(queue_rows().size(), 1u);
    EXPECT_EQ(queue_rows()[0].local_worklog_id, local);
    mend("no_queue_delete");

    t.clock.advance(60'000);
    flush();
    EXPECT_EQ(site->count("POST"), 1u);
    auto saved = site->model.worklogs_of("10001");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(worklog_state(saved[0].id), "synced");
    EXPECT_TRUE(queue_rows().empty());

    // A move: its new worklog and the row turning into the delete of the old one go together.
    ASSERT_TRUE(cache::enqueue_move(db(), JiraSite::my_account, "10001", saved[0].id, "P-1", "10002", "P-2", START, 1200,
        std::string("moved"))
                    .has_value());
    break_statement("no_move_step", "BEFORE UPDATE OF op ON pending_writes WHEN NEW.op = 'delete'");
    flush();
    EXPECT_EQ(site->model.worklogs_of("10002").size(), 1u);
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u); // not deleted before the move is recorded
    EXPECT_EQ(queue_rows().at(0).op, "move");
    mend("no_move_step");
    t.clock.advance(60'000);
    flush();
    EXPECT_EQ(site->count("POST"), 2u);
    EXPECT_TRUE(site->model.worklogs_of("10001").empty());
    EXPECT_EQ(site->model.worklogs_of("10002").size(), 1u);
    EXPECT_TRUE(queue_rows().empty());
}

// The look never takes a Jira worklog that a local row already holds, synced rows included: the
// user's identical worklog fetched earlier is another worklog, and taking it would tie two local
// worklogs to one on Jira.
TEST_F(ExactlyOnceTest, TheDuplicateCheckNeverTakesAWorklogALocalRowHolds)
{
    start_site();
    auto first = site->model.add_worklog({ .id = "", .issue_id = "10001", .author_account_id = JiraSite::my_account, .started = jira::format_jira_datetime(START), .time_spent_seconds = 2700 });
    std::vector<cache::WorklogUpsert> fetched { { first, "10001", "P-1", JiraSite::my_account, std::string("review"), START, 2700 } };
    ASSERT_TRUE(cache::replace_synced_worklogs_for_issue(db(), "10001", fetched, cache::Prune::No).has_value());

    auto local = create_whose_answer_is_lost();
    auto on_jira = site->model.worklogs_of("10001");
    ASSERT_EQ(on_jira.size(), 2u);
    auto second = on_jira[0].id == first ? on_jira[1].id : on_jira[0].id;
    online();
    EXPECT_EQ(site->count("POST"), 1u);
    EXPECT_EQ(t.sink.named(events::worklog_reconciled).at(0).payload["realId"], second);
    EXPECT_EQ(worklog_state(first), "synced");
    EXPECT_EQ(worklog_state(second), "synced");
    EXPECT_EQ(cache::get_worklog(db(), second).value()->client_id, local);
    EXPECT_TRUE(queue_rows().empty());
}

// The store cannot record the worklog Jira made: the row and the edits queued behind it stay as
// they are, and the next run records it and sends the edits.
TEST_F(ExactlyOnceTest, AFailedRecordOfJirasIdKeepsTheWorklogAndItsQueuedEdits)
{
    start_site();
    auto local = enqueue_create("10001", "P-1", START, 3600, std::string("first"));
    // The create is held at Jira until the change below is made.
    site->server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Hold);
    auto run = asio::co_spawn(t.runtime.control(), sync::flush_outbox(t.app), asio::use_future);
    ASSERT_TRUE(eventually([&] { return site->server.held() == 1; }));
    ASSERT_TRUE(cache::enqueue_update(db(), "10001", local, START, 5400, std::string("second")).has_value());
    break_statement("no_rekey", "BEFORE UPDATE OF worklog_id ON worklogs");
    site->server.release_held();
    run.get();
    EXPECT_EQ(worklog_state(local), "pending_create");
    ASSERT_EQ(queue_rows().size(), 2u);
    EXPECT_EQ(queue_rows()[1].worklog_id, local);
    mend("no_rekey");

    t.clock.advance(60'000);
    flush();
    EXPECT_EQ(site->count("POST"), 1u);
    auto saved = site->model.worklogs_of("10001");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].time_spent_seconds, 5400u);
    EXPECT_EQ(saved[0].comment, jira::make_adf_comment("second"));
    EXPECT_EQ(worklog_state(saved[0].id), "synced");
    EXPECT_TRUE(queue_rows().empty());
}

// Queued writes belong to the site and account they were made for. Another site's connection
// does not send them (they are counted apart); saving their own connection again sends them.
TEST_F(ExactlyOnceTest, QueuedWritesGoOnlyToTheSiteTheyWereMadeFor)
{
    start_site();
    JiraSite other;
    host::Dispatcher dispatcher(t.app);
    sync::set_online(t.app, false); // site A is down
    ASSERT_TRUE(t.wait_idle());
    ASSERT_TRUE(dispatcher.call("create_worklog", { { "issueId", "10001" }, { "startedAtMs", START }, { "durationSec", 3600 } })
                    .has_value());
    ASSERT_TRUE(t.wait_idle());

    connect_app(t.app, other.base_url()); // site B, with an issue of the same id
    online();
    flush();
    EXPECT_EQ(other.count("POST"), 0u);
    EXPECT_TRUE(other.model.worklogs_of("10001").empty());
    EXPECT_EQ(dispatcher.call("get_pending_writes_summary").value().dump(), R"({"count":0,"failed":0,"otherSites":1})");
    ASSERT_EQ(queue_rows().size(), 1u);

    connect_app(t.app, site->base_url());
    flush();
    EXPECT_EQ(other.count("POST"), 0u);
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 1u);
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(dispatcher.call("get_pending_writes_summary").value().dump(), R"({"count":0,"failed":0,"otherSites":0})");
}

// A refresh of the issue while a create's answer is outstanding lists the worklog Jira made: it is
// that create's, not a second worklog beside it (the user saw two entries, deleted the "copy" and
// lost both). Once the create looks on Jira, it records the worklog as its own.
TEST_F(ExactlyOnceTest, AWorklogFetchedWhileItsCreateIsUnansweredIsShownOnce)
{
    t.app.timings.recheck_unanswered = Timings {}.recheck_unanswered;
    start_site();
    ASSERT_TRUE(cache::upsert_issue(db(), { .issue_key = "P-1", .issue_id = "10001", .summary = "One" }).has_value());
    host::Dispatcher dispatcher(t.app);
    site->server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Drop);
    ASSERT_TRUE(dispatcher.call("create_worklog", { { "issueId", "10001" }, { "startedAtMs", START }, { "durationSec", 2700 } })
                    .has_value());
    ASSERT_TRUE(t.wait_idle());
    ASSERT_EQ(site->model.worklogs_of("10001").size(), 1u);
    online();

    ASSERT_TRUE(dispatcher.call("get_worklogs", { { "issueKey", "P-1" } }).has_value()); // refreshes in the background
    ASSERT_TRUE(t.wait_idle());
    EXPECT_GE(site->count("GET"), 1u);
    auto shown = dispatcher.call("get_worklogs", { { "issueKey", "P-1" } }).value()["worklogs"];
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["syncState"], "pending_create");

    t.clock.advance(120'000);
    flush();
    EXPECT_EQ(site->count("POST"), 1u);
    ASSERT_TRUE(t.wait_idle());
    shown = dispatcher.call("get_worklogs", { { "issueKey", "P-1" } }).value()["worklogs"];
    ASSERT_EQ(shown.size(), 1u) << shown.dump();
    EXPECT_EQ(shown[0]["id"], site->model.worklogs_of("10001").at(0).id);
    EXPECT_EQ(shown[0]["syncState"], "synced");
    EXPECT_TRUE(queue_rows().empty());
}

// The same while the create's answer is still on its way (Jira made the worklog and holds the
// answer): the issue's list shows the pending row alone, and once the answer lands, the one
// worklog under Jira's id. Also when the create was made before the account was known (its row
// names no author).
TEST_F(ExactlyOnceTest, AWorklogFetchedWhileItsCreateIsOutstandingIsShownOnce)
{
    struct Case {
        char const* name;
        bool account_known;
    };
    for (auto const c : { Case { "account known", true }, Case { "account not known yet", false } }) {
        SCOPED_TRACE(c.name);
        TempHome case_home;
        JiraSite jira; // outlives the app's tasks
        TestApp app { options() };
        app.open_store();
        if (c.account_known)
            app.app.account_id.set(std::string(JiraSite::my_account));
        connect_app(app.app, jira.base_url());
        ASSERT_TRUE(cache::upsert_issue(*app.app.db, { .issue_key = "P-1", .issue_id = "10001", .summary = "One" }).has_value());
        host::Dispatcher dispatcher(app.app);
        auto shown = [&] {
            auto answer = dispatcher.call("get_worklogs", { { "issueKey", "P-1" } });
            EXPECT_TRUE(answer.has_value()) << answer.error();
            return answer.has_value() ? answer.value()["worklogs"] : Json::array();
        };

        jira.server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Hold);
        ASSERT_TRUE(dispatcher.call("create_worklog", { { "issueId", "10001" }, { "startedAtMs", START }, { "durationSec", 2700 } })
                        .has_value());
        ASSERT_TRUE(eventually([&] { return jira.server.held() == 1; }));
        ASSERT_EQ(jira.model.worklogs_of("10001").size(), 1u);

        // The pending row answers at once; the refresh behind it lists Jira's copy.
        ASSERT_EQ(shown().size(), 1u);
        ASSERT_TRUE(eventually([&] { return cache::is_issue_covered(*app.app.db, "P-1").value_or(false); }));
        auto during = shown();
        ASSERT_EQ(during.size(), 1u) << during.dump();
        EXPECT_EQ(during[0]["syncState"], "pending_create");

        jira.server.release_held();
        ASSERT_TRUE(app.wait_idle());
        auto after = shown();
        ASSERT_EQ(after.size(), 1u) << after.dump();
        EXPECT_EQ(after[0]["id"], jira.model.worklogs_of("10001").at(0).id);
        EXPECT_EQ(after[0]["syncState"], "synced");
        EXPECT_EQ(jira.count("POST"), 1u);
        app.runtime.shutdown();
    }
}

} // namespace

namespace {

// Two worklogs written while Jira was away go out one after the other when it is back. Jira saves
// the second and then closes its connection before any answer byte, as a server does with a
// kept-alive connection it drops: the HTTP library must not send that create again on its own
// (that second copy is below every check of the program: two worklogs written gave three). The
// create finds its worklog when it looks, two minutes later.
TEST_F(ExactlyOnceTest, TwoCreatesQueuedInAnOutageAreEachBookedOnceWhenJiraDropsTheConnectionAfterSaving)
{
    t.app.timings.recheck_unanswered = Timings {}.recheck_unanswered;
    start_site();
    host::Dispatcher dispatcher(t.app);
    sync::set_online(t.app, false);
    ASSERT_TRUE(t.wait_idle());
    for (std::int64_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(dispatcher.call("create_worklog", { { "issueId", "10001" }, { "startedAtMs", START + i * 3'600'000 }, { "durationSec", 1800 + i * 600 } })
                        .has_value());
    }
    ASSERT_TRUE(t.wait_idle());
    ASSERT_EQ(queue_rows().size(), 2u);

    // The first create's answer waits until the second create's fault is armed: a connection the
    // first one leaves open would carry the second.
    site->server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Hold);
    sync::set_online(t.app, true);
    auto run = asio::co_spawn(t.runtime.control(), sync::flush_outbox(t.app), asio::use_future);
    ASSERT_TRUE(eventually([&] { return site->server.held() == 1; }));
    site->server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Drop);
    site->server.release_held();
    run.get();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(site->count("POST"), 2u);
    EXPECT_EQ(site->model.worklogs_of("10001").size(), 2u);
    EXPECT_FALSE(sync::is_online(t.app));
    ASSERT_EQ(queue_rows().size(), 1u);

    t.clock.advance(120'000);
    online();
    flush();
    EXPECT_EQ(site->count("POST"), 2u);
    auto saved = site->model.worklogs_of("10001");
    ASSERT_EQ(saved.size(), 2u);
    for (auto const& w : saved)
        EXPECT_EQ(worklog_state(w.id), "synced") << w.id;
    EXPECT_TRUE(queue_rows().empty());
    EXPECT_EQ(dispatcher.call("get_pending_writes_summary").value().dump(), R"({"count":0,"failed":0,"otherSites":0})");
}

} // namespace
