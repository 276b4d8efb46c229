// The extension's reports and timer routes over real sockets, with the fake Jira on loopback:
// the report sequence, the background fetch of unknown keys and its limits, /start-timer and
// /stop-timer.

#include "cache/issues.hpp"
#include "cache/unclaimed_drafts.hpp"
#include "cache/worklogs.hpp"
#include "commands/timer_commands.hpp"
#include "server/tickets.hpp"
#include "server_fixture.hpp"
#include "state/events.hpp"
#include "support/jira_site.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace server = kolvex::server;
namespace cache = kolvex::cache;
namespace commands = kolvex::commands;
namespace events = kolvex::events;
using kolvex::Json;
using kolvex::testing::chrome_origin;
using kolvex::testing::JiraSite;
using kolvex::testing::ServerFixture;

namespace {

class ServerTickets : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        store_issue("P-1", "10001", "First");
        store_issue("P-2", "10002", "Second");
        start();
    }

    void store_issue(std::string key, std::string id, std::string summary)
    {
        ASSERT_TRUE(cache::upsert_issue(*t.app.db, { .issue_key = key, .issue_id = id, .summary = summary }).has_value());
    }

    std::optional<cache::CachedIssue> stored(std::string const& key)
    {
        auto issue = cache::get_issue_by_key(*t.app.db, key);
        return issue.has_value() ? issue.value() : std::nullopt;
    }

    std::vector<std::string> listed_keys()
    {
        auto list = t.app.visible_tickets.get();
        std::vector<std::string> keys;
        for (auto const& ticket : list.tickets)
            keys.push_back(ticket.issue_key);
        return keys;
    }

    // The Jira issue reads the fake received, in order.
    static std::vector<std::string> issue_reads(JiraSite const& site)
    {
        std::vector<std::string> targets;
        for (auto const& request : site.server.requests()) {
            if (request.method == "GET" && request.raw_path.starts_with("/rest/api/3/issue/"))
                targets.push_back(request.raw_path.substr(std::string("/rest/api/3/issue/").size()));
        }
        return targets;
    }

    int start_timer(std::string const& key) { return post_json("/start-timer", Json { { "issueKey", key } }.dump()).status; }
};

TEST_F(ServerTickets, ReportSequence)
{
    std::string const long_summary(1500, 'x');
    struct Step {
        char const* name;
        char const* route;
        std::string body;
        bool event;
        std::vector<std::string> keys;
        std::optional<std::string> active;
        std::string listed_summary_of_p2; // "" when P-2 is not listed
        std::string stored_summary_of_p2;
    };
    std::vector<Step> const steps {
        { "first report", "/visible-tickets",
            R"({"tickets":[{"issueKey":"P-1","issueSummary":""},{"issueKey":"P-2","issueSummary":""}],"activeIssue":{"issueKey":"P-1","issueSummary":""}})",
            true, { "P-1", "P-2" }, "P-1", "Second", "Second" },
        { "the same again", "/visible-tickets",
            R"({"tickets":[{"issueKey":"P-1","issueSummary":""},{"issueKey":"P-2","issueSummary":""}],"activeIssue":{"issueKey":"P-1","issueSummary":"x"}})",
            false, { "P-1", "P-2" }, "P-1", "Second", "Second" },
        { "reordered", "/visible-tickets",
            R"({"tickets":[{"issueKey":"P-2","issueSummary":""},{"issueKey":"P-1","issueSummary":""}],"activeIssue":{"issueKey":"P-1","issueSummary":""}})",
            true, { "P-2", "P-1" }, "P-1", "Second", "Second" },
        { "only a summary changed", "/visible-tickets",
            R"({"tickets":[{"issueKey":"P-2","issueSummary":"  Second, renamed "},{"issueKey":"P-1","issueSummary":""}],"activeIssue":{"issueKey":"P-1","issueSummary":""}})",
            false, { "P-2", "P-1" }, "P-1", "  Second, renamed ", "  Second, renamed " },
        { "a blank summary keeps the stored one", "/visible-tickets",
            "{\"tickets\":[{\"issueKey\":\"P-2\",\"issueSummary\":\" \\u3000\\t\"},{\"issueKey\":\"P-1\",\"issueSummary\":\"\"}],\"activeIssue\":{\"issueKey\":\"P-1\",\"issueSummary\":\"\"}}",
            false, { "P-2", "P-1" }, "P-1", "  Second, renamed ", "  Second, renamed " },
        { "an unknown ticket plays no part", "/visible-tickets",
            R"({"tickets":[{"issueKey":"P-2","issueSummary":""},{"issueKey":"Q-404","issueSummary":"?"},{"issueKey":"P-1","issueSummary":""}],"activeIssue":{"issueKey":"P-1","issueSummary":""}})",
            false, { "P-2", "P-1" }, "P-1", "  Second, renamed ", "  Second, renamed " },
        { "active cleared by null", "/visible-tickets",
            R"({"tickets":[{"issueKey":"P-2","issueSummary":""},{"issueKey":"P-1","issueSummary":""}],"activeIssue":null})",
            true, { "P-2", "P-1" }, std::nullopt, "  Second, renamed ", "  Second, renamed " },
        { "active still absent", "/visible-tickets", R"({"tickets":[{"issueKey":"P-2","issueSummary":""},{"issueKey":"P-1","issueSummary":""}]})",
            false, { "P-2", "P-1" }, std::nullopt, "  Second, renamed ", "  Second, renamed " },
        { "an unknown active key is kept", "/visible-tickets",
            R"({"tickets":[{"issueKey":"P-2","issueSummary":""},{"issueKey":"P-1","issueSummary":""}],"activeIssue":{"issueKey":"Q-9","issueSummary":""}})",
            true, { "P-2", "P-1" }, "Q-9", "  Second, renamed ", "  Second, renamed " },
        { "a long summary is capped", "/visible-tickets",
            R"({"tickets":[{"issueKey":"P-2","issueSummary":")" + long_summary + R"("}],"activeIssue":{"issueKey":"Q-9","issueSummary":""}})",
            true, { "P-2" }, "Q-9", std::string(1000, 'x'), std::string(1000, 'x') },
        { "empty after non-empty", "/visible-tickets", R"({"tickets":[]})", true, {}, std::nullopt, "", std::string(1000, 'x') },
        { "empty again", "/visible-tickets", R"([[],null])", false, {}, std::nullopt, "", std::string(1000, 'x') },
        { "the active ticket replaces the list", "/active-ticket", R"({"issueKey":"P-2","issueSummary":"Two"})", true, { "P-2" }, "P-2", "Two",
            "Two" },
    };
    for (auto const& step : steps) {
        t.sink.clear();
        t.clock.advance(1000);
        auto answer = post_json(step.route, step.body);
        EXPECT_EQ(answer.status, 200) << step.name;
        EXPECT_EQ(answer.body, "") << step.name;
        EXPECT_EQ(t.sink.count(events::tray_popover_refresh), step.event ? 1u : 0u) << step.name;
        if (step.event) {
            EXPECT_EQ(t.sink.named(events::tray_popover_refresh).front().payload, Json(nullptr));
        }
        auto list = t.app.visible_tickets.get();
        EXPECT_EQ(listed_keys(), step.keys) << step.name;
        EXPECT_EQ(list.active_key, step.active) << step.name;
        EXPECT_EQ(list.updated_at, t.clock.now()) << step.name << ": every report is a heartbeat";
        auto p2 = std::find_if(list.tickets.begin(), list.tickets.end(), [](auto const& ticket) { return ticket.issue_key == "P-2"; });
        EXPECT_EQ(p2 == list.tickets.end() ? "" : p2->summary, step.listed_summary_of_p2) << step.name;
        if (p2 != list.tickets.end()) {
            EXPECT_EQ(p2->issue_id, "10002");
        }
        EXPECT_EQ(stored("P-2")->summary, step.stored_summary_of_p2) << step.name;
    }

    // A refused report changes nothing, not even the heartbeat.
    auto before = t.app.visible_tickets.get().updated_at;
    t.clock.advance(1000);
    EXPECT_EQ(post_json("/visible-tickets", R"({"tickets":[]})", "https://evil.example").status, 403);
    EXPECT_EQ(post_json("/active-ticket", R"({"issueKey":"P-1","issueSummary":"Hijacked"})", "").status, 403);
    EXPECT_EQ(t.app.visible_tickets.get().updated_at, before);
    EXPECT_EQ(stored("P-1")->summary, "First");
}

TEST_F(ServerTickets, UnknownKeyIsFetchedOnceThenListed)
{
    JiraSite site;
    kolvex::testing::connect_app(t.app, site.base_url());
    // P-3 lives only in Jira; named three times (once in other letter case) in one report and
    // again in the next before the fetch ends, it is still read once.
    site.model.set_response_delay(std::chrono::milliseconds(100));
    auto report = R"({"tickets":[{"issueKey":"P-3","issueSummary":""},{"issueKey":"P-3","issueSummary":""},{"issueKey":"p-3","issueSummary":""}]})";
    EXPECT_EQ(post_json("/visible-tickets", report).status, 200);
    EXPECT_TRUE(listed_keys().empty());
    EXPECT_EQ(post_json("/visible-tickets", report).status, 200);
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(issue_reads(site), std::vector<std::string> { "P-3" });
    ASSERT_TRUE(stored("P-3"));
    EXPECT_EQ(stored("P-3")->issue_id, "10003");
    EXPECT_EQ(stored("P-3")->summary, "Third");

    t.sink.clear();
    EXPECT_EQ(post_json("/visible-tickets", R"({"tickets":[{"issueKey":"P-3","issueSummary":""}]})").status, 200);
    EXPECT_EQ(listed_keys(), std::vector<std::string> { "P-3" });
    EXPECT_EQ(t.sink.count(events::tray_popover_refresh), 1u);
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(issue_reads(site).size(), 1u) << "a known key is not fetched again";
}

TEST_F(ServerTickets, KeysFailingThePatternNeverReachJira)
{
    JiraSite site;
    kolvex::testing::connect_app(t.app, site.base_url());
    Json tickets = Json::array();
    for (char const* key : { "P-1/worklog", "../../myself", "P-1?expand=x", "P-1#", "P%2F1", "P-1 ", "", "P-3/../P-1" })
        tickets.push_back({ { "issueKey", key }, { "issueSummary", "" } });
    EXPECT_EQ(post_json("/visible-tickets", Json { { "tickets", tickets } }.dump()).status, 200);
    for (char const* key : { "P-1/worklog", "../myself", "P-3?x", "P-3%23" })
        EXPECT_EQ(start_timer(key), 404) << key;
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(site.server.request_count(), 0u);
    EXPECT_TRUE(listed_keys().empty());
    EXPECT_FALSE(t.app.timer.get());
}

TEST_F(ServerTickets, FanOutIsBounded)
{
    JiraSite site;
    kolvex::testing::connect_app(t.app, site.base_url());
    site.model.set_response_delay(std::chrono::milliseconds(15));
    Json tickets = Json::array();
    for (int i = 1; i <= 500; ++i)
        tickets.push_back({ { "issueKey", "ZZ-" + std::to_string(i) }, { "issueSummary", "" } });
    auto const report = Json { { "tickets", tickets } }.dump();

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(post_json("/visible-tickets", report).status, 200);
    ASSERT_TRUE(t.wait_idle(std::chrono::seconds(20)));
    auto const first = issue_reads(site);
    EXPECT_EQ(first.size(), 100u) << "only the first 100 tickets of a report are used";
    EXPECT_LE(site.server.peak_concurrency(), 4);
    EXPECT_GE(site.server.peak_concurrency(), 2) << "the fetches do run side by side";
    std::set<std::string> fetched(first.begin(), first.end());
    EXPECT_EQ(fetched.size(), 100u);
    EXPECT_TRUE(fetched.contains("ZZ-1") && fetched.contains("ZZ-100") && !fetched.contains("ZZ-101"));

    // Every key failed (the fake has no such issues): none is asked again within a minute.
    t.clock.advance(59'000);
    EXPECT_EQ(post_json("/visible-tickets", report).status, 200);
    ASSERT_TRUE(t.wait_idle(std::chrono::seconds(20)));
    EXPECT_EQ(issue_reads(site).size(), 100u);
    t.clock.advance(1'000);
    EXPECT_EQ(post_json("/visible-tickets", report).status, 200);
    ASSERT_TRUE(t.wait_idle(std::chrono::seconds(20)));
    EXPECT_EQ(issue_reads(site).size(), 200u);
    auto const errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("background fetch for ZZ-1 failed: API error (404)"), std::string::npos) << errors.substr(0, 300);
}

TEST_F(ServerTickets, StartTimer)
{
    JiraSite site;
    kolvex::testing::connect_app(t.app, site.base_url());
    auto timer = [&] { return t.app.timer.get(); };

    // Trimmed, from the store.
    EXPECT_EQ(start_timer(" \tP-1\xE3\x80\x80"), 200);
    ASSERT_TRUE(timer());
    EXPECT_EQ(timer()->issue_key, "P-1");
    EXPECT_EQ(timer()->issue_id, "10001");
    EXPECT_EQ(timer()->started_at, t.clock.now());
    EXPECT_TRUE(issue_reads(site).empty());

    // Blank keys.
    EXPECT_EQ(start_timer("   "), 400);
    EXPECT_EQ(start_timer(""), 400);

    // The same issue again, also in other letter case: the run keeps its start, and no second
    // cached row appears for the lower-case spelling.
    auto const started = timer()->started_at;
    auto const rows = cache::get_issue_count(*t.app.db).value();
    t.clock.advance(30'000);
    EXPECT_EQ(start_timer("P-1"), 200);
    EXPECT_EQ(start_timer("p-1"), 200);
    EXPECT_EQ(timer()->issue_key, "P-1");
    EXPECT_EQ(timer()->started_at, started);
    EXPECT_EQ(cache::get_issue_count(*t.app.db).value(), rows);
    EXPECT_FALSE(stored("p-1"));

    // Another issue, known only to Jira, after five minutes: the previous run is booked.
    t.clock.advance(270'000);
    EXPECT_EQ(start_timer("p-3"), 200);
    EXPECT_EQ(timer()->issue_key, "P-3");
    EXPECT_EQ(timer()->issue_id, "10003");
    EXPECT_EQ(timer()->started_at, t.clock.now());
    ASSERT_TRUE(stored("P-3"));
    EXPECT_FALSE(stored("p-3"));
    auto booked = cache::get_worklogs_for_issue_id(*t.app.db, "10001");
    ASSERT_TRUE(booked.has_value());
    ASSERT_EQ(booked.value().size(), 1u) << "previous timer booked";
    EXPECT_EQ(booked.value().front().duration_sec, 300);
    EXPECT_EQ(booked.value().front().started_at_ms, started);

    // Unknown to Jira too, and Jira out of reach: 404, the running timer untouched.
    EXPECT_EQ(start_timer("P-404"), 404);
    kolvex::testing::connect_app(t.app, kolvex::fake::refused_base_url());
    EXPECT_EQ(start_timer("P-9"), 404);
    EXPECT_EQ(timer()->issue_key, "P-3");
    ASSERT_TRUE(t.wait_idle());
}

TEST_F(ServerTickets, StartTimerWithoutSettingsForAnUnknownKey)
{
    EXPECT_EQ(start_timer("P-3"), 404);
    EXPECT_EQ(start_timer("P-2"), 200);
    EXPECT_EQ(t.app.timer.get()->issue_id, "10002");
}

TEST_F(ServerTickets, StopTimer)
{
    // Nothing runs: 200, nothing changes.
    EXPECT_EQ(post_json("/stop-timer", "").status, 200);
    EXPECT_EQ(t.sink.events().size(), 0u);

    // A ticketless run of two minutes is not booked to Jira: it is kept among the unclaimed drafts
    // (stored, so a restart keeps it) until the main page makes it a draft of the user's account.
    auto ticketless_start = t.clock.now() - 120'000;
    ASSERT_TRUE(commands::start_timer(t.app, std::nullopt, std::nullopt, ticketless_start, std::string("review")).has_value());
    EXPECT_EQ(post_json("/stop-timer", "anything").status, 200);
    EXPECT_FALSE(t.app.timer.get());
    EXPECT_TRUE(cache::get_worklogs_for_issue_id(*t.app.db, "10002").value().empty());
    auto kept = cache::list_unclaimed_drafts(*t.app.db).value();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].started_at_ms, ticketless_start);
    EXPECT_EQ(kept[0].duration_sec, 120);
    EXPECT_EQ(kept[0].comment, "review");
    EXPECT_EQ(t.sink.count("unclaimed-drafts-changed"), 1u);

    // A run on an issue is booked.
    ASSERT_TRUE(commands::start_timer(t.app, std::string("P-2"), std::string("10002"), t.clock.now() - 90'000, std::nullopt).has_value());
    EXPECT_EQ(post_json("/stop-timer", "").status, 200);
    EXPECT_FALSE(t.app.timer.get());
    auto booked = cache::get_worklogs_for_issue_id(*t.app.db, "10002").value();
    ASSERT_EQ(booked.size(), 1u);
    EXPECT_EQ(booked.front().duration_sec, 90);
    ASSERT_TRUE(t.wait_idle());
}

TEST_F(ServerTickets, RoutineFailuresAnswer500)
{
    JiraSite site;
    kolvex::testing::connect_app(t.app, site.base_url());
    ASSERT_TRUE(commands::start_timer(t.app, std::string("P-2"), std::string("10002"), t.clock.now() - 90'000, std::nullopt).has_value());
    // Without the store neither routine can do its work.
    auto db = std::move(t.app.db);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start_timer("P-3"), 500);
    EXPECT_EQ(post_json("/stop-timer", "").status, 500);
    auto const errors = ::testing::internal::GetCapturedStderr();
    t.app.db = std::move(db);
    EXPECT_NE(errors.find("start_timer failed: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("stop_timer failed: "), std::string::npos) << errors;
    EXPECT_EQ(t.app.timer.get()->issue_key, "P-2");
}

} // namespace
