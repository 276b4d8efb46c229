// The timer commands through the dispatcher: the stop routine's 60-second rule and results, the
// start routine's identity rule, the edits, and the timer row kept in step with memory.

#include "host/startup.hpp"
#include "cache/issues.hpp"
#include "commands/timer_commands.hpp"
#include "write_fixture.hpp"

#include <functional>
#include <thread>

using kolvex::Json;
using kolvex::testing::WriteFixture;
namespace cache = kolvex::cache;
namespace commands = kolvex::commands;

namespace {

class TimerCommandsTest : public WriteFixture {
protected:
    std::int64_t now() const { return t.clock.now(); }

    void start(Json args) { EXPECT_EQ(ok("start_timer", std::move(args)), Json(nullptr)); }

    Json timer_state() { return ok("get_timer_state"); }
};

TEST_F(TimerCommandsTest, StopDecidesByElapsedWholeSecondsAndIssueId)
{
    struct Case {
        char const* name;
        std::int64_t ran_ms;
        std::optional<std::string> key;
        std::optional<std::string> id;
        std::string answer; // with "<start>" for the run's start
        std::optional<std::string> queued_key; // the key of the queued create, when one is queued
    };
    std::vector<Case> const cases {
        { "just under a minute", 59'999, "P-1", "10001", R"({"kind":"noOp"})", std::nullopt },
        { "exactly a minute", 60'000, "P-1", "10001", R"({"kind":"jira","worklogId":"tmp_1"})", "P-1" },
        { "no issue", 60'000, std::nullopt, std::nullopt,
            R"({"kind":"draft","draftId":1,"startedAtMs":<start>,"durationSec":60,"comment":"notes"})", std::nullopt },
        { "key without id", 600'999, "P-1", std::nullopt,
            R"({"kind":"draft","draftId":1,"startedAtMs":<start>,"durationSec":600,"comment":"notes"})", std::nullopt },
        { "id the cache knows", 61'000, std::nullopt, "10002", R"({"kind":"jira","worklogId":"tmp_1"})", "KNOWN-2" },
        { "id the cache lacks", 61'000, std::nullopt, "777", R"({"kind":"jira","worklogId":"tmp_1"})", "777" },
        { "start in the future", -30'000, "P-1", "10001", R"({"kind":"noOp"})", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        kolvex::testing::TempHome home;
        kolvex::testing::TestApp app;
        app.open_store();
        kolvex::host::Dispatcher calls(app.app);
        ASSERT_TRUE(cache::upsert_issue(*app.app.db, { .issue_key = "KNOWN-2", .issue_id = "10002", .summary = "S" }).has_value());

        auto started = app.clock.now();
        Json args = { { "comment", "notes" } };
        if (c.key)
            args["issueKey"] = *c.key;
        if (c.id)
            args["issueId"] = *c.id;
        ASSERT_TRUE(calls.call("start_timer", args).has_value());
        app.clock.advance(c.ran_ms);
        auto rebuilds_before = app.shell.count("rebuild_tray_menu");
        app.sink.clear();

        auto answer = calls.call("stop_timer");
        ASSERT_TRUE(answer.has_value()) << answer.error();
        ASSERT_TRUE(app.wait_idle());
        auto expected = c.answer;
        if (auto at = expected.find("<start>"); at != std::string::npos)
            expected.replace(at, 7, std::to_string(started));
        EXPECT_EQ(answer.value().dump(), expected);

        // Whatever became of the run, the timer is gone from memory and the store, the menu is
        // rebuilt and the pages hear of the run's day exactly once.
        EXPECT_EQ(calls.call("get_timer_state").value().dump(),
            R"({"isRunning":false,"issueKey":null,"issueId":null,"startedAt":null,"comment":null})");
        EXPECT_FALSE(cache::load_active_timer(*app.app.db).value().has_value());
        EXPECT_EQ(app.shell.count("rebuild_tray_menu"), rebuilds_before + 1);
        auto saved = app.sink.named("worklog-saved");
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].payload, Json(started));

        auto queued = cache::list_queued_ops(*app.app.db).value();
        if (!c.queued_key) {
            EXPECT_TRUE(queued.empty());
            EXPECT_EQ(app.sink.count("pending-writes-changed"), 0u);
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].op, cache::OpKind::Create);
        EXPECT_EQ(queued[0].issue_id, c.id);
        EXPECT_EQ(queued[0].issue_key, c.queued_key);
        EXPECT_EQ(queued[0].started_at_ms, started);
        EXPECT_EQ(queued[0].duration_sec, c.ran_ms / 1000);
        EXPECT_EQ(queued[0].comment, "notes");
        // The last count comes from the flush the stop started (no connection: it sends nothing).
        EXPECT_EQ(app.sink.names(),
            (std::vector<std::string> { "worklog-saved", "pending-writes-changed", "timer-stopped", "pending-writes-changed" }));
        EXPECT_EQ(app.sink.named("pending-writes-changed")[0].payload.dump(), R"({"count":1,"failed":0,"otherSites":0})");
        auto row = cache::get_worklog(*app.app.db, "tmp_1").value();
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->sync_state, "pending_create");
        EXPECT_EQ(row->issue_key, *c.queued_key);
    }
}

TEST_F(TimerCommandsTest, StopWithoutTimerIsNoOpAndTouchesNothing)
{
    EXPECT_EQ(ok("stop_timer").dump(), R"({"kind":"noOp"})");
    EXPECT_EQ(ok("stop_timer_no_save"), Json(nullptr));
    EXPECT_TRUE(t.sink.events().empty());
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 0u);
}

TEST_F(TimerCommandsTest, StartOnRunningIssueKeepsTimerAndOtherIssueBooksTheOldRun)
{
    auto first_start = now() - 300'000;
    start({ { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", first_start }, { "comment", "first" } });
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 1u);

    // The same key and id: nothing changes, whatever start or comment comes with it.
    start({ { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", now() }, { "comment", "other" } });
    EXPECT_EQ(timer_state()["startedAt"], Json(first_start));
    EXPECT_EQ(timer_state()["comment"], Json("first"));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 1u);
    EXPECT_TRUE(t.sink.events().empty());

    // An absent id differs from a present one: the old run (5 minutes) is booked, then the new
    // timer runs from now, in memory and in the store.
    start({ { "issueKey", "P-1" } });
    auto queued = queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].duration_sec, 300);
    EXPECT_EQ(queued[0].comment, "first");
    EXPECT_EQ(timer_state().dump(),
        R"({"isRunning":true,"issueKey":"P-1","issueId":null,"startedAt":)" + std::to_string(now()) + R"(,"comment":null})");
    EXPECT_EQ(stored_timer(), (cache::ActiveTimerRow { "P-1", std::nullopt, now(), std::nullopt }));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 3u);
    EXPECT_EQ(t.sink.names(),
        (std::vector<std::string> { "worklog-saved", "pending-writes-changed", "timer-stopped", "pending-writes-changed" }));
}

TEST_F(TimerCommandsTest, SwitchComparesKeyOnlyAndDropsTheComment)
{
    // No timer: the switch starts one now.
    ok("switch_timer_to_issue", { { "issueKey", "P-1" }, { "issueId", "10001" } });
    EXPECT_EQ(stored_timer(), (cache::ActiveTimerRow { "P-1", "10001", now(), std::nullopt }));
    ok("update_timer_comment", { { "comment", "work" } });

    // The running key with another id: nothing changes.
    t.clock.advance(120'000);
    ok("switch_timer_to_issue", { { "issueKey", "P-1" }, { "issueId", "99999" } });
    EXPECT_EQ(timer_state()["issueId"], Json("10001"));
    EXPECT_TRUE(queue().empty());

    // Another key: the old run is booked with its comment, the new timer has none.
    ok("switch_timer_to_issue", { { "issueKey", "P-2" }, { "issueId", "10002" } });
    auto queued = queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].issue_id, "10001");
    EXPECT_EQ(queued[0].duration_sec, 120);
    EXPECT_EQ(queued[0].comment, "work");
    EXPECT_EQ(stored_timer(), (cache::ActiveTimerRow { "P-2", "10002", now(), std::nullopt }));
}

// The run is booked on the id; the key only names it. A timer never holds a key and an id of two
// different issues (the duplicate check of a retried create would read another issue than the
// one it posted to): the key of a cached id wins, and a key cached under another id with an id
// the cache does not know is refused before anything changes.
TEST_F(TimerCommandsTest, KeyAndIdOfATimerAlwaysNameTheSameIssue)
{
    ASSERT_TRUE(cache::upsert_issue(db(), { .issue_key = "ABC-1", .issue_id = "10001", .summary = "One" }).has_value());
    ASSERT_TRUE(cache::upsert_issue(db(), { .issue_key = "ABC-2", .issue_id = "10002", .summary = "Two" }).has_value());

    start({ { "issueKey", "ABC-2" }, { "issueId", "10001" }, { "startedAtMs", now() - 120'000 } });
    EXPECT_EQ(timer_state()["issueKey"], Json("ABC-1"));
    EXPECT_EQ(stored_timer(), (cache::ActiveTimerRow { "ABC-1", "10001", now() - 120'000, std::nullopt }));

    struct Case {
        char const* command;
        Json args;
    };
    Case const refused[] = {
        { "start_timer", { { "issueKey", "ABC-2" }, { "issueId", "777" } } },
        { "switch_timer_to_issue", { { "issueKey", "ABC-2" }, { "issueId", "777" } } },
        { "assign_ticket_to_active_timer", { { "issueKey", "ABC-2" }, { "issueId", "777" } } },
    };
    for (auto const& c : refused) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(error(c.command, c.args), "issue key ABC-2 belongs to issue 10002, not to 777");
        EXPECT_EQ(stored_timer(), (cache::ActiveTimerRow { "ABC-1", "10001", now() - 120'000, std::nullopt }));
        EXPECT_TRUE(queue().empty());
    }

    ok("assign_ticket_to_active_timer", { { "issueKey", "ABC-1" }, { "issueId", "10002" } });
    EXPECT_EQ(stored_timer(), (cache::ActiveTimerRow { "ABC-2", "10002", now() - 120'000, std::nullopt }));
    // An issue the cache knows nothing of is taken as given.
    ok("switch_timer_to_issue", { { "issueKey", "NEW-9" }, { "issueId", "90009" } });
    EXPECT_EQ(stored_timer(), (cache::ActiveTimerRow { "NEW-9", "90009", now(), std::nullopt }));
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0].issue_id, "10002");
    EXPECT_EQ(queue()[0].issue_key, "ABC-2");
}

TEST_F(TimerCommandsTest, NoSaveAndDiscardClearWithoutQueueing)
{
    start({ { "issueKey", "P-1" }, { "issueId", "10001" } });
    auto started = now();
    t.clock.advance(600'000);
    t.sink.clear();
    EXPECT_EQ(ok("stop_timer_no_save"), Json(nullptr));
    EXPECT_TRUE(queue().empty());
    EXPECT_FALSE(stored_timer());
    ASSERT_EQ(t.sink.names(), (std::vector<std::string> { "worklog-saved", "timer-stopped" }));
    EXPECT_EQ(t.sink.events()[0].payload, Json(started));
    EXPECT_EQ(t.sink.events()[1].payload, Json(started));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 2u);

    // A row left in the store without a timer in memory is still removed by a discard; no run left
    // the timer, so no page hears of one.
    ASSERT_TRUE(cache::save_active_timer(db(), "P-9", "9", 5, std::nullopt).has_value());
    t.sink.clear();
    EXPECT_EQ(ok("discard_timer"), Json(nullptr));
    EXPECT_FALSE(stored_timer());
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 3u);
    EXPECT_TRUE(t.sink.events().empty());

    // A discarded run is told like a stopped one.
    start({ { "issueKey", "P-1" }, { "issueId", "10001" } });
    started = now();
    t.sink.clear();
    EXPECT_EQ(ok("discard_timer"), Json(nullptr));
    ASSERT_EQ(t.sink.names(), std::vector<std::string> { "timer-stopped" });
    EXPECT_EQ(t.sink.events()[0].payload, Json(started));
}

TEST_F(TimerCommandsTest, EditsChangeMemoryAndRowOnlyWhileATimerRuns)
{
    // Without a timer the edits change nothing, and assigning is an error.
    EXPECT_EQ(ok("update_timer_start", { { "startedAtMs", now() - 1000 } }), Json(nullptr));
    EXPECT_EQ(ok("update_timer_comment", { { "comment", "x" } }), Json(nullptr));
    EXPECT_EQ(error("assign_ticket_to_active_timer", { { "issueKey", "P-1" }, { "issueId", "10001" } }), "no active timer");
    EXPECT_FALSE(stored_timer());
    EXPECT_TRUE(t.sink.events().empty());

    start({ { "comment", "draft work" } });
    auto rebuilds = t.shell.count("rebuild_tray_menu");
    ok("update_timer_start", { { "startedAtMs", now() - 90'000 } });
    EXPECT_EQ(stored_timer(), (cache::ActiveTimerRow { std::nullopt, std::nullopt, now() - 90'000, "draft work" }));
    ok("update_timer_comment", Json::object()); // absent clears
    EXPECT_EQ(stored_timer()->comment, std::nullopt);
    ok("update_timer_comment", { { "comment", "again" } });
    ok("update_timer_comment", { { "comment", nullptr } }); // null clears too
    EXPECT_EQ(timer_state()["comment"], Json(nullptr));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), rebuilds);
    EXPECT_TRUE(t.sink.events().empty());

    ok("assign_ticket_to_active_timer", { { "issueKey", "P-1" }, { "issueId", "10001" } });
    EXPECT_EQ(stored_timer(), (cache::ActiveTimerRow { "P-1", "10001", now() - 90'000, std::nullopt }));
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), rebuilds + 1);
    ASSERT_EQ(t.sink.names(), std::vector<std::string> { "timer-state-changed" });
    EXPECT_EQ(t.sink.events()[0].payload, Json(nullptr));

    // The assigned run is now booked on the issue.
    EXPECT_EQ(ok("stop_timer").dump(), R"({"kind":"jira","worklogId":"tmp_1"})");
    EXPECT_EQ(queue().at(0).duration_sec, 90);
}

TEST_F(TimerCommandsTest, BadInputIsRefusedWithNothingChanged)
{
    auto future = now() + commands::MAX_FUTURE_START_MS + 1;
    struct Case {
        char const* command;
        Json args;
        std::string text;
    };
    std::vector<Case> const cases {
        { "start_timer", { { "issueId", "1" }, { "startedAtMs", future } },
            "invalid args `startedAtMs` for command `start_timer`: the start lies more than 5 minutes in the future" },
        { "start_timer", { { "startedAtMs", -62167219200001 } },
            "invalid args `startedAtMs` for command `start_timer`: the instant lies outside the years 0000 to 9999" },
        { "start_timer", { { "issueId", " " } },
            "invalid args `issueId` for command `start_timer`: an id must not be empty" },
        { "start_timer", { { "startedAtMs", 1.5 } },
            "invalid args `startedAtMs` for command `start_timer`: invalid type: floating point, expected i64" },
        { "update_timer_start", { { "startedAtMs", future } },
            "invalid args `startedAtMs` for command `update_timer_start`: the start lies more than 5 minutes in the future" },
        { "update_timer_start", Json::object(),
            "invalid args `startedAtMs` for command `update_timer_start`: command update_timer_start missing required key startedAtMs" },
        { "switch_timer_to_issue", { { "issueKey", "P-2" }, { "issueId", "" } },
            "invalid args `issueId` for command `switch_timer_to_issue`: an id must not be empty" },
        { "switch_timer_to_issue", { { "issueKey", "P-2" } },
            "invalid args `issueId` for command `switch_timer_to_issue`: command switch_timer_to_issue missing required key issueId" },
        { "assign_ticket_to_active_timer", { { "issueKey", "P-2" }, { "issueId", nullptr } },
            "invalid args `issueId` for command `assign_ticket_to_active_timer`: invalid type: null, expected a string" },
    };
    auto started = now() - 120'000;
    start({ { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", started } });
    auto state = timer_state();
    auto row = stored_timer();
    t.sink.clear();
    auto rebuilds = t.shell.count("rebuild_tray_menu");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(error(c.command, c.args), c.text);
        EXPECT_EQ(timer_state(), state);
        EXPECT_EQ(stored_timer(), row);
    }
    EXPECT_TRUE(queue().empty());
    EXPECT_TRUE(t.sink.events().empty());
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), rebuilds);

    // A start a little ahead (another device's clock) is taken; stopped before it is reached,
    // the run is not booked.
    ok("start_timer", { { "issueId", "10002" }, { "startedAtMs", now() + 60'000 } });
    EXPECT_EQ(queue().size(), 1u); // the earlier run
    t.clock.advance(30'000);
    EXPECT_EQ(ok("stop_timer").dump(), R"({"kind":"noOp"})");
    EXPECT_EQ(queue().size(), 1u);
}

TEST_F(TimerCommandsTest, FailedQueueingKeepsTheTimerRunningAndALaterStopBooksIt)
{
    auto started = now() - 300'000;
    start({ { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", started } });
    auto rebuilds = t.shell.count("rebuild_tray_menu");
    break_table("pending_writes", "INSERT", "disk is full");
    t.sink.clear();

    auto text = error("stop_timer");
    EXPECT_NE(text.find("disk is full"), std::string::npos) << text;
    EXPECT_EQ(timer_state()["startedAt"], Json(started));
    EXPECT_EQ(stored_timer(), (cache::ActiveTimerRow { "P-1", "10001", started, std::nullopt }));
    EXPECT_FALSE(worklog("tmp_1")); // the transaction left nothing behind
    EXPECT_TRUE(t.sink.events().empty());
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), rebuilds);

    // A start on another issue must stop this one first, so it fails the same way.
    EXPECT_EQ(error("start_timer", { { "issueKey", "P-2" }, { "issueId", "10002" } }), text);
    EXPECT_EQ(timer_state()["issueKey"], Json("P-1"));

    mend_table("pending_writes", "INSERT");
    EXPECT_EQ(ok("stop_timer").dump(), R"({"kind":"jira","worklogId":"tmp_1"})");
    EXPECT_EQ(queue().at(0).duration_sec, 300);
}

TEST_F(TimerCommandsTest, FailedRowWritesReportTheStoreErrorAfterMemoryChanged)
{
    break_table("active_timer", "INSERT", "read-only store");
    auto text = error("start_timer", { { "issueKey", "P-1" }, { "issueId", "10001" } });
    EXPECT_NE(text.find("read-only store"), std::string::npos) << text;
    EXPECT_EQ(timer_state()["issueKey"], Json("P-1")); // in memory all the same
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 0u);

    auto assigned = error("assign_ticket_to_active_timer", { { "issueKey", "P-2" }, { "issueId", "10002" } });
    EXPECT_NE(assigned.find("read-only store"), std::string::npos) << assigned;
    EXPECT_EQ(timer_state()["issueKey"], Json("P-2"));
    EXPECT_TRUE(t.sink.events().empty()); // no "timer-state-changed" for a failed save
    mend_table("active_timer", "INSERT");
    ok("update_timer_comment", { { "comment", "c" } });
    EXPECT_TRUE(stored_timer());

    // A failed removal of the row fails the whole stop: queuing the run and removing the row are
    // one transaction, so the run is never both queued and still stored as a running timer that
    // the next start-up brings back and a later stop books again.
    t.clock.advance(61'000);
    break_table("active_timer", "DELETE", "read-only store");
    auto stopped = error("stop_timer");
    EXPECT_NE(stopped.find("read-only store"), std::string::npos) << stopped;
    EXPECT_EQ(timer_state()["isRunning"], Json(true));
    EXPECT_TRUE(stored_timer());
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(t.sink.count("worklog-saved"), 0u);
    EXPECT_EQ(t.shell.count("rebuild_tray_menu"), 0u);

    // Once the store takes writes again, the run is booked once and the row is gone.
    mend_table("active_timer", "DELETE");
    EXPECT_EQ(ok("stop_timer")["kind"], Json("jira"));
    EXPECT_EQ(queue().size(), 1u);
    EXPECT_FALSE(stored_timer());
}

TEST_F(TimerCommandsTest, QuitStopsAndSavesBeforeAskingTheShellToExit)
{
    start({ { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", now() - 300'000 } });
    EXPECT_EQ(ok("quit_app"), Json(nullptr));
    EXPECT_EQ(queue().size(), 1u);
    EXPECT_FALSE(stored_timer());
    // The stop's rebuild was posted before the exit was asked for; the exit comes once, with 0.
    auto calls = t.shell.calls();
    EXPECT_EQ(calls, (std::vector<std::string> { "rebuild_tray_menu", "rebuild_tray_menu", "request_exit:0" }));

    // The exit handling runs the stop routine again: nothing is left to do.
    auto again = commands::stop_timer_inner(t.app);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again.value(), commands::StopTimerResult::no_op());
    EXPECT_EQ(queue().size(), 1u);

    // A stop that fails does not keep the user from quitting.
    start({ { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", now() - 300'000 } });
    break_table("pending_writes", "INSERT", "disk is full");
    EXPECT_EQ(ok("quit_app"), Json(nullptr));
    EXPECT_EQ(t.shell.count("request_exit:0"), 2u);
    EXPECT_TRUE(stored_timer()); // goes on at the next start
}

// Every way a run leaves the timer tells the pages its start ("timer-stopped") and leaves it known
// as ended ("timer_run_ended"), so that the account's running-timer mirror never starts it again;
// a run that is still running, or whose stop failed, is not ended.
TEST_F(TimerCommandsTest, EveryEndOfARunIsToldAndKnownAsEnded)
{
    struct Case {
        char const* how;
        std::optional<std::string> issue_id;
        std::int64_t ran_ms;
        std::function<void()> end;
    };
    Case const cases[] = {
        { "stop, booked", "10001", 300'000, [&] { ok("stop_timer"); } },
        { "stop, under a minute", "10001", 20'000, [&] { ok("stop_timer"); } },
        { "stop, ticketless", std::nullopt, 300'000, [&] { ok("stop_timer"); } },
        { "stop routine (tray, extension, exit)", "10001", 300'000, [&] { ASSERT_TRUE(commands::stop_timer_inner(t.app)); } },
        { "quit", "10001", 300'000, [&] { ok("quit_app"); } },
        { "stop without saving", "10001", 300'000, [&] { ok("stop_timer_no_save"); } },
        { "discard", "10001", 300'000, [&] { ok("discard_timer"); } },
        { "switch", "10001", 300'000, [&] { ok("switch_timer_to_issue", { { "issueKey", "P-2" }, { "issueId", "10002" } }); } },
        { "start on another issue", "10001", 300'000,
            [&] { start({ { "issueKey", "P-2" }, { "issueId", "10002" } }); } },
        { "start moved", "10001", 300'000, [&] { ok("update_timer_start", { { "startedAtMs", now() - 1000 } }); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.how);
        ok("discard_timer");
        auto started = now() - c.ran_ms;
        Json args { { "startedAtMs", started } };
        if (c.issue_id) {
            args["issueKey"] = "P-1";
            args["issueId"] = *c.issue_id;
        }
        start(args);
        EXPECT_EQ(ok("timer_run_ended", { { "startedAtMs", started } }), Json(false));
        t.sink.clear();

        c.end();
        ASSERT_TRUE(t.wait_idle());
        EXPECT_EQ(ok("timer_run_ended", { { "startedAtMs", started } }), Json(true));
        if (std::string_view(c.how) != "start moved") {
            auto told = t.sink.named("timer-stopped");
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].payload, Json(started));
        }
        t.clock.advance(1000);
    }

    // A stop that cannot book the run leaves it running, and not ended.
    ok("discard_timer");
    auto started = now() - 300'000;
    start({ { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", started } });
    break_table("pending_writes", "INSERT", "disk is full");
    t.sink.clear();
    EXPECT_FALSE(commands::stop_timer_inner(t.app));
    EXPECT_EQ(t.sink.count("timer-stopped"), 0u);
    EXPECT_EQ(ok("timer_run_ended", { { "startedAtMs", started } }), Json(false));
    EXPECT_TRUE(stored_timer());
    EXPECT_TRUE(error("timer_run_ended").starts_with("invalid args `startedAtMs`")) << error("timer_run_ended");
}

// The exit's stop gives the main page a short while to write the account's running-timer row
// stopped: the exit is asked for as soon as the page reports the stopped run settled, after the
// wait at the latest, and at once when no run was stopped.
TEST_F(TimerCommandsTest, QuitWaitsABoundedWhileForThePageToSettleTheMirror)
{
    using namespace std::chrono;
    auto bound = t.app.timings.exit_mirror_wait;
    auto quit_took = [&] {
        auto begun = steady_clock::now();
        EXPECT_EQ(ok("quit_app"), Json(nullptr));
        return duration_cast<milliseconds>(steady_clock::now() - begun);
    };

    // Nothing runs: no wait.
    EXPECT_LT(quit_took(), bound);

    // The page never reports: the exit comes after the wait.
    start({ { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", now() - 300'000 } });
    EXPECT_GE(quit_took(), bound);
    EXPECT_EQ(t.shell.count("request_exit:0"), 2u);

    // A report of an earlier run with the same start does not count.
    auto started = now() - 200'000;
    t.app.mirror_settled_start.store(started);
    start({ { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", started } });
    EXPECT_GE(quit_took(), bound);

    // The page reports the run settled: the exit comes then.
    start({ { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", started } });
    t.sink.clear();
    std::thread page([&] {
        while (t.sink.count("timer-stopped") == 0)
            std::this_thread::sleep_for(milliseconds(5));
        t.app.mirror_settled_start.store(started);
    });
    auto took = quit_took();
    page.join();
    EXPECT_LT(took, bound);
    EXPECT_EQ(t.shell.count("request_exit:0"), 4u);
    EXPECT_EQ(queue().size(), 3u);

    // What the page calls to report it.
    EXPECT_EQ(ok("timer_mirror_settled", { { "startedAtMs", 1234 } }), Json(nullptr));
    EXPECT_EQ(t.app.mirror_settled_start.load(), 1234);
}

TEST_F(TimerCommandsTest, RebuildIsPostedToTheMainThread)
{
    kolvex::testing::TempHome home;
    kolvex::testing::TestApp queued_app({ .main_mode = kolvex::testing::FakeShell::MainMode::Queued });
    queued_app.open_store();
    kolvex::host::Dispatcher calls(queued_app.app);
    ASSERT_TRUE(calls.call("start_timer", { { "issueId", "1" } }).has_value());
    ASSERT_TRUE(calls.call("stop_timer").has_value());
    EXPECT_EQ(queued_app.shell.count("rebuild_tray_menu"), 0u); // nothing ran on the caller's thread
    EXPECT_EQ(queued_app.shell.drain_main(), 2u);
    EXPECT_EQ(queued_app.shell.count("rebuild_tray_menu"), 2u);
}

} // namespace

namespace {

TEST(TimerRestoreTest, StoredRunningTimerGoesOnFromItsOriginalStart)
{
    // The application ends without an exit request (the application menu's Quit): the timer row
    // stays. The next start restores it and a stop books the whole run.
    kolvex::testing::TempHome home;
    kolvex::testing::TestApp before;
    before.open_store();
    auto started = before.clock.now() - 300'000;
    kolvex::host::Dispatcher first(before.app);
    ASSERT_TRUE(first.call("start_timer", { { "issueKey", "P-1" }, { "issueId", "10001" }, { "startedAtMs", started }, { "comment", "c" } })
                    .has_value());
    auto file = before.app.db->path();

    kolvex::testing::TestApp after;
    after.clock.set(before.clock.now() + 3'600'000); // an hour later
    auto db = cache::open_db(file);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    after.app.db = db.release_value();
    kolvex::host::restore_state(after.app);

    kolvex::host::Dispatcher second(after.app);
    EXPECT_EQ(second.call("get_timer_state").value().dump(),
        R"({"isRunning":true,"issueKey":"P-1","issueId":"10001","startedAt":)" + std::to_string(started) + R"(,"comment":"c"})");
    EXPECT_EQ(second.call("stop_timer").value().dump(), R"({"kind":"jira","worklogId":"tmp_1"})");
    auto ops = cache::list_queued_ops(*after.app.db).value();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].started_at_ms, started);
    EXPECT_EQ(ops[0].duration_sec, 300 + 3'600);
}

} // namespace
