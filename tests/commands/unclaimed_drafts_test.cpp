// Ticketless runs are never lost: whoever stops a ticketless timer of a minute or more (a page, the
// exit, a start or switch over it, the stop routine the browser extension's route runs, forgetting
// the connection), the run is kept in the store in the transaction that clears the timer, survives a
// restart, and stays until a page claims it. Claiming is idempotent.

#include "host/startup.hpp"
#include "cache/unclaimed_drafts.hpp"
#include "commands/timer_commands.hpp"
#include "jira/secret_store.hpp"
#include "write_fixture.hpp"

#include <functional>
#include <string_view>

using kolvex::Json;
using kolvex::testing::WriteFixture;
namespace cache = kolvex::cache;
namespace commands = kolvex::commands;

namespace {

class UnclaimedDraftsTest : public WriteFixture {
protected:
    std::int64_t now() const { return t.clock.now(); }

    // A ticketless timer that has run `seconds`, with a note.
    std::int64_t ticketless(std::int64_t seconds)
    {
        auto started = now() - seconds * 1000;
        EXPECT_EQ(ok("start_timer", { { "startedAtMs", started }, { "comment", "notes" } }), Json(nullptr));
        t.sink.clear();
        return started;
    }

    std::vector<cache::UnclaimedDraft> kept()
    {
        auto drafts = cache::list_unclaimed_drafts(db());
        EXPECT_TRUE(drafts.has_value()) << drafts.error().message;
        return drafts.has_value() ? drafts.value() : std::vector<cache::UnclaimedDraft> {};
    }

    // The kept runs as a freshly started program sees them, through its own store connection.
    Json after_restart()
    {
        kolvex::testing::TestApp later;
        auto reopened = cache::open_db(db().path());
        EXPECT_TRUE(reopened.has_value());
        later.app.db = reopened.release_value();
        kolvex::host::restore_state(later.app);
        kolvex::host::Dispatcher calls(later.app);
        EXPECT_EQ(calls.call("get_timer_state").value()["isRunning"], Json(false));
        return calls.call("list_unclaimed_drafts").value();
    }
};

TEST(UnclaimedDraftsPaths, EveryStopPathKeepsOneRunThatSurvivesARestart)
{
    using Calls = kolvex::host::Dispatcher;
    struct Path {
        char const* name;
        std::function<void(kolvex::testing::TestApp&, Calls&)> stop;
    };
    auto call = [](kolvex::testing::TestApp& app, Calls& calls, std::string_view name, Json args = Json::object()) {
        auto answer = calls.call(name, args);
        EXPECT_TRUE(app.wait_idle());
        EXPECT_TRUE(answer.has_value()) << name << ": " << (answer.is_error() ? answer.error() : "");
        return answer.has_value() ? answer.value() : Json();
    };
    Json const issue = { { "issueKey", "P-1" }, { "issueId", "10001" } };
    std::vector<Path> const paths {
        { "the page's stop", [&](auto& app, auto& calls) { EXPECT_EQ(call(app, calls, "stop_timer")["kind"], Json("draft")); } },
        { "the exit (quit)", [&](auto& app, auto& calls) { call(app, calls, "quit_app"); } },
        { "a start on an issue over it", [&](auto& app, auto& calls) { call(app, calls, "start_timer", issue); } },
        { "a switch over it", [&](auto& app, auto& calls) { call(app, calls, "switch_timer_to_issue", issue); } },
        { "the stop routine (the browser extension's route, the exit handler)",
            [](auto& app, auto&) { ASSERT_TRUE(commands::stop_timer_inner(app.app).has_value()); } },
        { "forgetting the connection", [&](auto& app, auto& calls) { call(app, calls, "forget_config"); } },
    };
    for (auto const& path : paths) {
        SCOPED_TRACE(path.name);
        kolvex::testing::TempHome home;
        kolvex::testing::TestApp app;
        app.open_store();
        app.app.secrets = std::make_shared<kolvex::jira::MemorySecretStore>();
        Calls calls(app.app);
        auto started = app.clock.now() - 125'000;
        call(app, calls, "start_timer", { { "startedAtMs", started }, { "comment", "notes" } });
        app.sink.clear();

        path.stop(app, calls);

        auto kept = cache::list_unclaimed_drafts(*app.app.db).value();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0], (cache::UnclaimedDraft { 1, started, 125, "notes", app.clock.now() }));
        // The ticketless timer is gone (a start over it leaves the new timer stored).
        auto stored = cache::load_active_timer(*app.app.db).value();
        EXPECT_TRUE(!stored || stored->issue_key == "P-1");
        ASSERT_EQ(app.sink.count("unclaimed-drafts-changed"), 1u);
        EXPECT_EQ(app.sink.named("unclaimed-drafts-changed")[0].payload, Json(1));

        // A freshly started program finds it, and no timer.
        kolvex::testing::TestApp later;
        auto reopened = cache::open_db(app.app.db->path());
        ASSERT_TRUE(reopened.has_value());
        later.app.db = reopened.release_value();
        kolvex::host::restore_state(later.app);
        Calls again(later.app);
        EXPECT_EQ(again.call("get_timer_state").value()["issueKey"], stored ? Json("P-1") : Json(nullptr));
        EXPECT_EQ(again.call("list_unclaimed_drafts").value().dump(),
            R"([{"id":1,"startedAtMs":)" + std::to_string(started) + R"(,"durationSec":125,"comment":"notes","createdAtMs":)"
                + std::to_string(app.clock.now()) + "}]");
    }
}

TEST_F(UnclaimedDraftsTest, AStopAnswersTheKeptRunsIdAndARunUnderAMinuteKeepsNothing)
{
    ticketless(59);
    EXPECT_EQ(ok("stop_timer").dump(), R"({"kind":"noOp"})");
    EXPECT_TRUE(kept().empty());
    EXPECT_EQ(t.sink.count("unclaimed-drafts-changed"), 0u);

    auto first = ticketless(60);
    EXPECT_EQ(ok("stop_timer").dump(),
        R"({"kind":"draft","draftId":1,"startedAtMs":)" + std::to_string(first) + R"(,"durationSec":60,"comment":"notes"})");
    auto second = ticketless(90);
    EXPECT_EQ(ok("stop_timer")["draftId"], Json(2));
    EXPECT_EQ(t.sink.named("unclaimed-drafts-changed").at(0).payload, Json(2));
    auto list = ok("list_unclaimed_drafts");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["startedAtMs"], Json(first));
    EXPECT_EQ(list[1]["startedAtMs"], Json(second));
}

TEST_F(UnclaimedDraftsTest, ClaimingTakesARunOffOnceAndClaimingAgainIsHarmless)
{
    ticketless(300);
    ok("stop_timer");
    ticketless(120);
    ok("stop_timer");
    t.sink.clear();

    EXPECT_EQ(ok("claim_unclaimed_draft", { { "id", 1 } }), Json(nullptr));
    EXPECT_EQ(ok("claim_unclaimed_draft", { { "id", 1 } }), Json(nullptr));
    EXPECT_EQ(ok("claim_unclaimed_draft", { { "id", 99 } }), Json(nullptr));
    ASSERT_EQ(kept().size(), 1u);
    EXPECT_EQ(kept()[0].id, 2);
    // Only the claim that took something off tells the pages.
    ASSERT_EQ(t.sink.count("unclaimed-drafts-changed"), 1u);
    EXPECT_EQ(t.sink.named("unclaimed-drafts-changed")[0].payload, Json(1));
    EXPECT_EQ(after_restart().size(), 1u);

    auto text = error("claim_unclaimed_draft", { { "id", "1" } });
    EXPECT_EQ(text, "invalid args `id` for command `claim_unclaimed_draft`: invalid type: string, expected i64");
}

TEST_F(UnclaimedDraftsTest, ARunThatCannotBeKeptLeavesTheTimerRunningForALaterStop)
{
    auto started = ticketless(200);
    break_table("unclaimed_drafts", "INSERT", "disk is full");
    auto text = error("stop_timer");
    EXPECT_NE(text.find("disk is full"), std::string::npos) << text;
    EXPECT_EQ(ok("get_timer_state")["startedAt"], Json(started));
    EXPECT_TRUE(stored_timer());
    EXPECT_TRUE(kept().empty());

    // A start over it fails the same way and starts nothing.
    EXPECT_EQ(error("start_timer", { { "issueKey", "P-1" }, { "issueId", "10001" } }), text);
    EXPECT_EQ(ok("get_timer_state")["issueKey"], Json(nullptr));

    // So does a failed removal of the stored timer: keeping and removing are one transaction.
    mend_table("unclaimed_drafts", "INSERT");
    break_table("active_timer", "DELETE", "read-only store");
    EXPECT_NE(error("stop_timer").find("read-only store"), std::string::npos);
    EXPECT_TRUE(kept().empty());
    EXPECT_TRUE(stored_timer());

    mend_table("active_timer", "DELETE");
    EXPECT_EQ(ok("stop_timer")["kind"], Json("draft"));
    ASSERT_EQ(kept().size(), 1u);
    EXPECT_EQ(kept()[0].started_at_ms, started);
    EXPECT_FALSE(stored_timer());
}

} // namespace
