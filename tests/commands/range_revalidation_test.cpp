// The time log of a date range through the dispatcher: the cold read, the background revalidation
// in chunks, the fast path from memory and from the store's coverage, the offline rule, and the
// release of a range on every way out of its revalidation.

#include "worklog_read_fixture.hpp"

#include "commands/issue_dto.hpp"
#include "commands/range_sync.hpp"
#include "commands/worklog_reads.hpp"
#include "jira/worklog_records.hpp"
#include "state/events.hpp"

#include <thread>

using namespace kolvex;
using namespace kolvex::testing;

namespace {

class RangeTest : public WorklogReadTest {
protected:
    // n issues R-1..R-n on the site, each with one worklog of mine on 2023-11-10.
    void seed_range(int n)
    {
        for (int i = 1; i <= n; ++i) {
            auto id = std::to_string(20000 + i);
            add_issue("R-" + std::to_string(i), id, Json::object(), i);
            add_worklog(id, "2023-11-10T09:00:00.000+0000", 600 + static_cast<std::uint64_t>(i));
        }
    }

    // A first read of the range that has nothing to re-fetch: its answer ends the read.
    void expect_cold_read_ends_with_its_answer(std::size_t issues)
    {
        StderrCapture err;
        auto cold = ok("get_worklog_range", range_args());
        ASSERT_TRUE(t.wait_idle());
        auto lines = err.take();
        EXPECT_EQ(cold["issues"].size(), issues);
        EXPECT_EQ(cold["entries"].size(), 0u);
        EXPECT_EQ(cold["fromCache"], false);
        EXPECT_EQ(cold["revalidating"], false);
        EXPECT_FALSE(entry().syncing);
        EXPECT_EQ(worklog_gets(), 0u);
        auto cold_line = lines_with(lines, " cold: ");
        ASSERT_EQ(cold_line.size(), 1u) << lines;
        EXPECT_TRUE(cold_line[0].starts_with(
            "[range] 2023-11-01..2023-11-30 cold: " + std::to_string(issues) + " issues, 0 entries now, syncing=false, "))
            << cold_line[0];
        // Chosen again: the same, from the stored list.
        EXPECT_EQ(ok("get_worklog_range", range_args())["revalidating"], false);
    }

    std::size_t progress_events() const { return t.sink.count(events::worklog_range_progress); }

    commands::RangeEntryView entry() { return commands::read_range_entry(t.app, KEY); }
};

TEST_F(RangeTest, ColdReadThenChunkedRevalidationThenFastReadWithoutRequests)
{
    start_site();
    seed_range(14);
    // Each worklog answer takes a moment, so that the requests of one chunk overlap.
    site->model.set_response_delay(std::chrono::milliseconds(100));

    StderrCapture err;
    auto cold = ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    auto lines = err.take();

    // The cold answer lists the fetched issues with what the store held then: nothing yet.
    EXPECT_EQ(cold["issues"].size(), 14u);
    EXPECT_EQ(cold["entries"].size(), 0u);
    EXPECT_EQ(cold["partial"], false);
    EXPECT_EQ(cold["fromCache"], false);
    EXPECT_EQ(cold["offlineUncached"], false);
    EXPECT_EQ(cold["revalidating"], true);
    std::vector<std::string> keys;
    for (auto const& issue : cold["issues"])
        keys.push_back(issue["issueKey"]);
    EXPECT_EQ(keys.front(), "R-14"); // Jira's order: most recently updated first

    // The revalidation was handed the list: 14 worklog requests, six at most at once, in chunks of
    // 6, 6 and 2, each followed by a progress event, and one more at the end.
    EXPECT_EQ(searches(), 1u);
    EXPECT_EQ(worklog_gets(), 14u);
    EXPECT_EQ(site->server.peak_concurrency(), 6);
    EXPECT_EQ(progress_events(), 4u);
    for (auto const& event : t.sink.named(events::worklog_range_progress))
        EXPECT_EQ(event.payload, Json(KEY));
    EXPECT_FALSE(entry().syncing);
    for (int i = 1; i <= 14; ++i)
        EXPECT_TRUE(cache::is_issue_covered(db(), "R-" + std::to_string(i)).value());
    EXPECT_TRUE(cache::is_range_covered(db(), START_DATE, END_DATE).value());

    auto cold_line = lines_with(lines, "[range] 2023-11-01..2023-11-30 cold: ");
    ASSERT_EQ(cold_line.size(), 1u) << lines;
    EXPECT_TRUE(cold_line[0].starts_with("[range] 2023-11-01..2023-11-30 cold: 14 issues, 0 entries now, syncing=true, "))
        << cold_line[0];
    EXPECT_TRUE(cold_line[0].ends_with("ms"));
    EXPECT_EQ(lines_with(lines, "[range] bg "), std::vector<std::string> { "[range] bg 2023-11-01..2023-11-30: refreshed 14 issues, failed=false" });

    // At once again: answered from the stored list, no request, no new revalidation (throttled).
    auto before = site->server.request_count();
    StderrCapture err2;
    auto fast = ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    auto fast_lines = err2.take();
    EXPECT_EQ(site->server.request_count(), before);
    EXPECT_EQ(progress_events(), 4u);
    EXPECT_EQ(fast["issues"], cold["issues"]);
    EXPECT_EQ(fast["entries"].size(), 14u);
    EXPECT_EQ(fast["fromCache"], false);
    EXPECT_EQ(fast["revalidating"], false);
    auto fast_line = lines_with(fast_lines, " fast: ");
    ASSERT_EQ(fast_line.size(), 1u) << fast_lines;
    EXPECT_TRUE(fast_line[0].starts_with("[range] 2023-11-01..2023-11-30 fast: 14 issues, 14 entries, syncing=false, "))
        << fast_line[0];

    // The entries: newest first, the issue key in front of the worklog keys.
    auto const& first = fast["entries"][0];
    std::vector<std::string> entry_keys;
    for (auto it = first.begin(); it != first.end(); ++it)
        entry_keys.push_back(it.key());
    EXPECT_EQ(entry_keys, (std::vector<std::string> { "issueKey", "id", "issueId", "authorAccountId", "started", "timeSpentSeconds", "comment", "syncState" }));
    EXPECT_EQ(first["started"], "2023-11-10T09:00:00.000+0000");
    EXPECT_EQ(first["syncState"], "synced");
    EXPECT_EQ(first["comment"], nullptr);
}

// A first read of a period that needs no revalidation (Jira lists no issue in it, or every issue
// it lists was refreshed a moment ago) ends with its answer: it says nothing is being revalidated,
// and the range is free. Said otherwise, the page would wait for a progress event that the
// revalidation, ending at once, could send before the page had the answer.
TEST_F(RangeTest, AColdReadWithNothingToRefreshEndsWithItsAnswer)
{
    start_site();
    expect_cold_read_ends_with_its_answer(0);
}

TEST_F(RangeTest, AColdReadWhoseIssuesAreAllFreshEndsWithItsAnswer)
{
    start_site();
    seed_range(2);
    for (char const* key : { "R-1", "R-2" })
        ASSERT_TRUE(cache::mark_issue_covered(db(), key).has_value());
    expect_cold_read_ends_with_its_answer(2);
}

// A revalidation lists what Jira held when it answered and writes it a moment later. An edit and
// a delete the user made in between (and that reached Jira) win over its stale copy: the edited
// worklog keeps the new values, the deleted one does not come back as synced.
TEST_F(RangeTest, ARevalidationThatWentOutBeforeAnEditOrADeleteNeverWritesItsStaleCopy)
{
    start_site();
    add_issue("R-1", "20001");
    auto kept = add_worklog("20001", "2023-11-10T09:00:00.000+0000", 600);
    auto removed = add_worklog("20001", "2023-11-11T09:00:00.000+0000", 900);
    ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    ASSERT_EQ(ok("get_worklog_range", range_args())["entries"].size(), 2u);

    // The forced revalidation's listing is made now and held on its way back.
    t.clock.advance(1'000);
    site->server.break_answer_after_handling("GET", fake::WORKLOGS_PATH, fake::Fault::Hold);
    ok("get_worklog_range", range_args(true));
    ASSERT_TRUE(eventually([&] { return site->server.held() == 1; }));

    t.clock.advance(1'000);
    ok("update_worklog", { { "issueId", "20001" }, { "worklogId", kept }, { "durationSec", 1800 }, { "comment", "longer" } });
    ok("delete_worklog", { { "issueId", "20001" }, { "worklogId", removed } });
    ASSERT_TRUE(eventually([&] { return requests_to("PUT", "/worklog/") > 0 && requests_to("DELETE", "/worklog/") > 0; }));
    ASSERT_EQ(site->model.worklogs_of("20001").size(), 1u);
    ASSERT_EQ(site->model.worklogs_of("20001")[0].time_spent_seconds, 1800u);

    site->server.release_held();
    ASSERT_TRUE(t.wait_idle());
    auto row = cache::get_worklog(db(), kept).value();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->duration_sec, 1800);
    EXPECT_EQ(row->comment, "longer");
    EXPECT_EQ(row->sync_state, "synced");
    EXPECT_FALSE(cache::get_worklog(db(), removed).value()) << "the deleted worklog came back";
    auto entries = ok("get_worklog_range", range_args())["entries"];
    ASSERT_EQ(entries.size(), 1u) << entries.dump();
    EXPECT_EQ(entries[0]["id"], kept);
    EXPECT_EQ(entries[0]["timeSpentSeconds"], 1800);
}

TEST_F(RangeTest, AfterARestartTheRangeIsServedFromCoverage)
{
    start_site();
    seed_range(3);
    ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    ASSERT_EQ(worklog_gets(), 3u);
    site->server.clear_requests();

    // A new application on the same store file: nothing in memory, the coverage record remains.
    TestApp second { options() };
    auto reopened = cache::open_db(db().path());
    ASSERT_TRUE(reopened.has_value());
    reopened.value()->set_clock(second.clock.clock());
    second.app.db = reopened.release_value();
    connect_app(second.app, site->base_url());
    host::Dispatcher dispatcher2 { second.app };

    auto served = dispatcher2.call("get_worklog_range", range_args());
    ASSERT_TRUE(served.has_value()) << served.error();
    ASSERT_TRUE(second.wait_idle());
    EXPECT_EQ(served.value()["fromCache"], true);
    EXPECT_EQ(served.value()["offlineUncached"], false);
    EXPECT_EQ(served.value()["entries"].size(), 3u);
    EXPECT_EQ(served.value()["issues"].size(), 3u);
    EXPECT_EQ(served.value()["revalidating"], true);

    // The revalidation fetched the list itself (one search, one event for it) and found every issue
    // fresh: no worklog request, one event at the end.
    EXPECT_EQ(site->server.request_count(), 1u);
    EXPECT_EQ(searches(), 1u);
    EXPECT_EQ(second.sink.count(events::worklog_range_progress), 2u);
    EXPECT_EQ(commands::read_range_entry(second.app, KEY).issues->size(), 3u);
    second.runtime.shutdown();
}

TEST_F(RangeTest, RefusedConnectionAnswersTheStoreAndGoesOffline)
{
    // What the store knows: one worklog fetched earlier.
    auto stored = worklog_entry("900", "30001", "2023-11-05T10:00:00.000+0000", 1800, "acc-me");
    commands::reconcile_issue_worklogs(db(), "S-1", std::span(&stored, 1), std::nullopt);
    connect_refused();

    StderrCapture err;
    auto answer = ok("get_worklog_range", range_args());
    auto lines = err.take();
    EXPECT_EQ(answer["fromCache"], true);
    EXPECT_EQ(answer["offlineUncached"], false);
    EXPECT_EQ(answer["revalidating"], false);
    ASSERT_EQ(answer["entries"].size(), 1u);
    EXPECT_EQ(answer["entries"][0]["issueKey"], "S-1");
    EXPECT_EQ(answer["issues"], Json::parse(R"([{"issueKey":"S-1","issueId":"30001","summary":""}])"));
    EXPECT_FALSE(online());
    auto fail = lines_with(lines, "TRANSPORT-FAIL");
    ASSERT_EQ(fail.size(), 1u) << lines;
    EXPECT_TRUE(fail[0].starts_with("[range] 2023-11-01..2023-11-30 TRANSPORT-FAIL (HTTP error: ")) << fail[0];
    EXPECT_TRUE(fail[0].ends_with(") → cache: 1 entries")) << fail[0];

    // Offline now: the store answers without trying, and says so.
    StderrCapture err2;
    auto offline = ok("get_worklog_range", range_args());
    EXPECT_EQ(lines_with(err2.take(), "[range]"),
        std::vector<std::string> { "[range] 2023-11-01..2023-11-30 OFFLINE → cache: 1 entries" });
    EXPECT_EQ(offline, answer);
}

TEST_F(RangeTest, NetworkFailuresOfTheColdListAreTriedThreeTimes)
{
    start_site();
    seed_range(1);
    site->server.inject("POST", fake::SEARCH_PATH, fake::FakeResponse::cut_body(200, "{\"iss", 400), 3);
    auto answer = ok("get_worklog_range", range_args());
    EXPECT_EQ(searches(), 3u);
    EXPECT_EQ(answer["fromCache"], true);
    EXPECT_EQ(answer["offlineUncached"], true);
    EXPECT_FALSE(online());

    // Two failures and then an answer: the read succeeds cold.
    site->server.clear_requests();
    t.app.connectivity.set({ true, 0 });
    site->server.inject("POST", fake::SEARCH_PATH, fake::FakeResponse::cut_body(200, "{\"iss", 400), 2);
    auto third = ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(searches(), 3u);
    EXPECT_EQ(third["fromCache"], false);
    EXPECT_EQ(third["issues"].size(), 1u);
}

TEST_F(RangeTest, ApiErrorOfTheColdListIsTheAnswerAndMeansOnline)
{
    start_site();
    t.app.connectivity.set({ true, 0 });
    site->server.inject("POST", fake::SEARCH_PATH, fake::FakeResponse::text(401, "no entry"), 1);
    StderrCapture err;
    auto answer = call("get_worklog_range", range_args());
    auto lines = err.take();
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error(), "API error (401): no entry");
    EXPECT_EQ(searches(), 1u); // no retry
    EXPECT_TRUE(online());
    EXPECT_EQ(lines_with(lines, "[range]"),
        std::vector<std::string> { "[range] 2023-11-01..2023-11-30 API error: API error (401): no entry" });
    EXPECT_FALSE(entry().syncing);
}

// A token revoked or expired: Jira serves the search as an anonymous user, 200 with no issues. The
// read is the login's failure, as a 401 is: an error, nothing covered, nothing stored, no
// revalidation; the same range read with the mended connection then fetches it.
TEST_F(RangeTest, AnAnswerServedToAnAnonymousUserIsTheLoginsFailure)
{
    start_site();
    seed_range(2);
    connect_app(t.app, site->base_url(), "tok-revoked");
    t.app.connectivity.set({ true, 0 });
    auto answer = call("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error(),
        "API error (401): Jira did not accept the e-mail and API token and answered as an anonymous user "
        "(status 200, X-Seraph-LoginReason: AUTHENTICATED_FAILED)");
    EXPECT_TRUE(online());
    EXPECT_FALSE(cache::is_range_covered(db(), START_DATE, END_DATE).value());
    EXPECT_FALSE(entry().issues);
    EXPECT_FALSE(entry().syncing);
    EXPECT_EQ(worklog_gets(), 0u);

    connect_app(t.app, site->base_url());
    auto mended = ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(mended["issues"].size(), 2u);
    EXPECT_TRUE(cache::is_range_covered(db(), START_DATE, END_DATE).value());
}

// On this site "customfield_10014" is another kind of field (an option object), and one worklog
// was written without an author: the range's list and each issue's worklogs still read whole.
TEST_F(RangeTest, OptionalFieldsOfAnotherTypeFailNothing)
{
    start_site();
    seed_range(2);
    add_issue("O-1", "29001", Json { { "customfield_10014", Json { { "id", "1" }, { "value", "Team A" } } } }, 5);
    add_worklog("29001", "2023-11-10T09:00:00.000+0000", 900);
    site->model.add_worklog({ .id = {}, .issue_id = "29001", .author_account_id = "", .started = "2023-11-10T11:00:00.000+0000", .time_spent_seconds = 300 });
    auto cold = ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    ASSERT_EQ(cold["issues"].size(), 3u);
    EXPECT_EQ(cold["issues"][0]["issueKey"], "O-1");
    EXPECT_FALSE(cold["issues"][0].contains("epicKey"));
    EXPECT_TRUE(cache::is_range_covered(db(), START_DATE, END_DATE).value());
    EXPECT_TRUE(cache::is_issue_covered(db(), "O-1").value());
    auto warm = ok("get_worklog_range", range_args());
    EXPECT_EQ(warm["entries"].size(), 4u);
}

// Jira's rate limit on the reads (429, or 503 when a resource limit is reached, each with
// "Retry-After"): the range's list waits what Jira asked for, capped at the queue's longest
// back-off (600 ms in tests), instead of the fixed short waits, and then reads.
TEST_F(RangeTest, TheListWaitsWhatARateLimitAsksFor)
{
    start_site();
    seed_range(2);
    auto busy = fake::FakeResponse::text(503, "Service unavailable");
    busy.headers.emplace_back("Retry-After", "1");
    for (auto const& limit : { fake::rate_limited(1), busy }) {
        site->server.clear_requests();
        site->server.inject("POST", fake::SEARCH_PATH, limit, 1);
        auto const started = std::chrono::steady_clock::now();
        auto answer = ok("get_worklog_range", range_args(true));
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(600)) << limit.status;
        EXPECT_EQ(answer["issues"].size(), 2u) << limit.status;
        EXPECT_EQ(searches(), 2u) << limit.status;
        ASSERT_TRUE(t.wait_idle());
    }
}

// A rate limit on one issue's worklogs: that read waits what Jira asked for, and the rest of the
// revalidation reads one issue at a time instead of six.
TEST_F(RangeTest, ARateLimitSlowsTheWorklogReadsToOneAtATime)
{
    start_site();
    seed_range(14);
    site->server.inject("GET", fake::WORKLOGS_PATH, fake::rate_limited(1), 1);
    auto const started = std::chrono::steady_clock::now();
    ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(600));
    EXPECT_EQ(worklog_gets(), 15u) << "the limited read once more";
    // The first chunk of six, then the eight others one by one, then the end.
    EXPECT_EQ(progress_events(), 10u);
    for (int i = 1; i <= 14; ++i)
        EXPECT_TRUE(cache::is_issue_covered(db(), "R-" + std::to_string(i)).value()) << i;
}

TEST_F(RangeTest, OfflineWithNothingKnown)
{
    t.app.connectivity.set({ false, 1 });
    // No settings at all: offline reads never load them.
    EXPECT_EQ(ok("get_worklog_range", range_args()).dump(),
        R"({"issues":[],"entries":[],"partial":false,"fromCache":true,"offlineUncached":true,"revalidating":false})");
}

// The answer is written as text straight from the store's rows: it must be, byte for byte, the
// record the pages parse serialised as a tree (keys in order, escapes, text that is not UTF-8
// replaced, a negative duration as 0, the error only with a state that has one).
TEST_F(RangeTest, TheAnswerTextIsTheRecordSerialisedByteForByte)
{
    t.app.connectivity.set({ false, 1 });
    struct Row {
        char const* id;
        std::optional<std::string> client_id;
        char const* issue_id;
        char const* issue_key;
        std::int64_t started_ms;
        std::int64_t duration_sec;
        std::optional<std::string> comment;
        char const* state;
        std::optional<std::string> sync_error;
    };
    constexpr std::int64_t H = 3'600'000;
    Row const rows[] = {
        { "30001", std::nullopt, "40001", "T-1", START_MS + 3 * H, 1800, "Said \"hi\"\nthen <b>left</b> – ü 😀\t\x1b",
            "synced", std::nullopt },
        { "tmp_1", "local-1", "40002", "T-2", START_MS + 2 * H, -5, std::nullopt, "pending_create", std::nullopt },
        { "30005", std::nullopt, "40002", "T-2", START_MS + 3 * H / 2, 60, "", "synced", "left from a refusal" },
        { "30003", std::nullopt, "40001", "T-1", START_MS + H, 600, "bad \xff byte \\ end", "failed",
            "Worklog must not be empty\t(400)" },
        { "30004", std::nullopt, "40001", "T-1", START_MS + 4 * H, 60, std::nullopt, "pending_delete", std::nullopt },
        { "30006", std::nullopt, "40001", "T-1", END_MS + 1, 60, std::nullopt, "synced", std::nullopt },
    };
    {
        auto guard = db().lock();
        for (auto const& row : rows) {
            ASSERT_TRUE(guard.run("INSERT INTO worklogs (worklog_id, client_id, issue_id, issue_key, author_account_id, "
                                  "started_at_ms, duration_sec, comment, updated_at_ms, sync_state, sync_error) "
                                  "VALUES (?1, ?2, ?3, ?4, 'acc-me', ?5, ?6, ?7, 1, ?8, ?9)",
                                 row.id, row.client_id, row.issue_id, row.issue_key, row.started_ms, row.duration_sec, row.comment,
                                 row.state, row.sync_error)
                            .has_value());
        }
    }

    auto entry = [](char const* key, char const* id, char const* issue_id, char const* started, std::uint64_t seconds,
                     Json comment, char const* state) {
        return Json { { "issueKey", key }, { "id", id }, { "issueId", issue_id }, { "authorAccountId", "acc-me" },
            { "started", started }, { "timeSpentSeconds", seconds }, { "comment", std::move(comment) }, { "syncState", state } };
    };
    Json entries = Json::array();
    entries.push_back(entry("T-1", "30001", "40001", "2023-11-01T03:00:00.000+0000", 1800,
        "Said \"hi\"\nthen <b>left</b> – ü 😀\t\x1b", "synced"));
    entries.push_back(entry("T-2", "tmp_1", "40002", "2023-11-01T02:00:00.000+0000", 0, nullptr, "pending_create"));
    entries.back()["clientId"] = "local-1";
    entries.push_back(entry("T-2", "30005", "40002", "2023-11-01T01:30:00.000+0000", 60, "", "synced"));
    entries.push_back(entry("T-1", "30003", "40001", "2023-11-01T01:00:00.000+0000", 600, "bad \xff byte \\ end", "failed"));
    entries.back()["syncError"] = "Worklog must not be empty\t(400)";
    Json issues = Json::array({ commands::to_json(commands::issue_dto_or_min(db(), "40001", "T-1")),
        commands::to_json(commands::issue_dto_or_min(db(), "40002", "T-2")) });
    Json const expected { { "issues", issues }, { "entries", entries }, { "partial", false }, { "fromCache", true },
        { "offlineUncached", false }, { "revalidating", false } };

    auto answer = dispatcher.answer("get_worklog_range", range_args());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_TRUE(answer.value().is_text());
    EXPECT_EQ(answer.value().text(), json_text::dump(expected));
}

TEST_F(RangeTest, SettingsFailureOnlineIsTheAnswer)
{
    auto answer = call("get_worklog_range", range_args());
    ASSERT_TRUE(answer.is_error());
    EXPECT_TRUE(answer.error().starts_with("Config error: ")) << answer.error();
}

TEST_F(RangeTest, DatesMustBeDays)
{
    t.app.connectivity.set({ false, 1 });
    auto args = range_args();
    args["startDate"] = "2023-11-1";
    auto answer = call("get_worklog_range", args);
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error(), "invalid args `startDate` for command `get_worklog_range`: expected a day written YYYY-MM-DD");
    args = range_args();
    args.erase("forceFresh");
    EXPECT_EQ(call("get_worklog_range", args).error(),
        "invalid args `forceFresh` for command `get_worklog_range`: command get_worklog_range missing required key forceFresh");
}

TEST_F(RangeTest, ForcedReadIsColdAndRefreshesEveryIssue)
{
    start_site();
    seed_range(2);
    ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    ASSERT_EQ(worklog_gets(), 2u);

    // Covered a millisecond ago: an unforced read refreshes nothing, a forced one everything.
    t.clock.advance(1);
    site->server.clear_requests();
    auto forced = ok("get_worklog_range", range_args(true));
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(forced["fromCache"], false);
    EXPECT_EQ(forced["revalidating"], true);
    EXPECT_EQ(forced["entries"].size(), 2u);
    EXPECT_EQ(searches(), 1u);
    EXPECT_EQ(worklog_gets(), 2u);
}

TEST_F(RangeTest, LocalRowsOfUnlistedIssuesInListAnswers)
{
    start_site();
    seed_range(1);
    // A worklog created offline on an issue Jira does not list, and a synced row of another
    // unlisted issue written long ago.
    auto local = cache::enqueue_create(db(), JiraSite::my_account, "40001", "L-1", START_MS + 3'600'000, 900, "offline");
    ASSERT_TRUE(local.has_value());
    auto old = worklog_entry("901", "40002", "2023-11-06T10:00:00.000+0000", 60, "acc-me");
    commands::reconcile_issue_worklogs(db(), "OLD-1", std::span(&old, 1), std::nullopt);
    t.clock.advance(120'001);

    auto cold = ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    std::vector<std::string> keys;
    for (auto const& issue : cold["issues"])
        keys.push_back(issue["issueKey"]);
    EXPECT_EQ(keys, (std::vector<std::string> { "R-1", "L-1" }));
    bool has_local = false;
    for (auto const& e : cold["entries"]) {
        EXPECT_NE(e["issueKey"], "OLD-1");
        has_local = has_local || (e["issueKey"] == "L-1" && e["syncState"] == "pending_create");
    }
    EXPECT_TRUE(has_local);

    // The store-only answer shows every row.
    t.app.connectivity.set({ false, 1 });
    auto offline = ok("get_worklog_range", range_args());
    EXPECT_EQ(offline["entries"].size(), 3u);
}

TEST(RangeSyncState, ClaimsAreThrottledAndExclusive)
{
    TestApp t;
    std::string const key = "2024-05-01..2024-05-31";
    EXPECT_TRUE(commands::try_begin_range_sync(t.app, key, commands::Claim::AfterPause));
    EXPECT_FALSE(commands::try_begin_range_sync(t.app, key, commands::Claim::AfterPause));
    EXPECT_FALSE(commands::try_begin_range_sync(t.app, key, commands::Claim::Forced)); // running: even forced
    commands::finish_range_sync(t.app, key);

    struct Case {
        std::int64_t after_ms;
        commands::Claim claim;
        bool claimed;
    };
    using enum commands::Claim;
    for (auto c : { Case { 1'000, Forced, true }, Case { 40'000, AfterPause, false }, Case { 44'999, AfterPause, false },
             Case { 45'000, AfterPause, true }, Case { 46'000, AfterPause, true } }) {
        auto finished = t.clock.now();
        t.clock.set(finished + c.after_ms);
        EXPECT_EQ(commands::try_begin_range_sync(t.app, key, c.claim), c.claimed) << c.after_ms;
        if (c.claimed)
            commands::finish_range_sync(t.app, key);
        else
            t.clock.set(finished);
    }

    // A stored list changes neither the claim nor the stamp.
    commands::store_range_issues(t.app, "other", Json::array({ Json { { "issueKey", "A-1" } } }));
    auto view = commands::read_range_entry(t.app, "other");
    EXPECT_EQ(view.issues->size(), 1u);
    EXPECT_FALSE(view.syncing);
    EXPECT_TRUE(commands::try_begin_range_sync(t.app, "other", commands::Claim::AfterPause));
    EXPECT_EQ(commands::read_range_entry(t.app, "never").issues, nullptr);
    EXPECT_EQ(commands::range_key("2024-05-01", "2024-05-31"), key);
}

TEST(RangeSyncState, WindowGrowsWithTheRange)
{
    struct Case {
        std::size_t n;
        bool forced;
        std::int64_t window;
    };
    for (auto c : { Case { 0, false, 60'000 }, Case { 30, false, 60'000 }, Case { 31, false, 180'000 },
             Case { 120, false, 180'000 }, Case { 121, false, 600'000 }, Case { 500, true, 0 } })
        EXPECT_EQ(commands::revalidation_window_ms(c.n, c.forced), c.window) << c.n;
}

TEST_F(RangeTest, FailingIssueIsRetriedReportedAndStaysStale)
{
    start_site();
    seed_range(3);
    site->server.inject("GET", "/rest/api/3/issue/R-2/worklog", fake::FakeResponse::text(500, "boom"), 3);

    StderrCapture err;
    ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    auto lines = err.take();
    EXPECT_EQ(worklog_gets(), 5u); // R-1 and R-3 once, R-2 three times
    EXPECT_EQ(lines_with(lines, "[range] worklog refresh failed"),
        std::vector<std::string> { "[range] worklog refresh failed for R-2: API error (500): boom" });
    EXPECT_EQ(lines_with(lines, "[range] bg "),
        std::vector<std::string> { "[range] bg 2023-11-01..2023-11-30: refreshed 3 issues, failed=true" });
    EXPECT_FALSE(cache::is_issue_covered(db(), "R-2").value());
    EXPECT_TRUE(cache::is_issue_covered(db(), "R-3").value());
    EXPECT_TRUE(online()); // the per-issue refresh leaves the online state alone
}

TEST_F(RangeTest, BackgroundListFailureReleasesTheRange)
{
    start_site();
    seed_range(1);
    ASSERT_TRUE(cache::mark_range_covered(db(), START_DATE, END_DATE).has_value());
    site->server.inject("POST", fake::SEARCH_PATH, fake::FakeResponse::text(500, "down"), 1);

    StderrCapture err;
    auto fast = ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    auto lines = err.take();
    EXPECT_EQ(fast["revalidating"], true);
    EXPECT_EQ(fast["fromCache"], true);
    EXPECT_EQ(lines_with(lines, "[range] bg "),
        std::vector<std::string> { "[range] bg 2023-11-01..2023-11-30: issue list failed: API error (500): down" });
    EXPECT_EQ(progress_events(), 0u);
    EXPECT_TRUE(online());
    EXPECT_FALSE(entry().syncing);
    // Released and stamped: the next read within the pause starts nothing.
    site->server.clear_requests();
    auto again = ok("get_worklog_range", range_args());
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(again["revalidating"], false);
    EXPECT_EQ(site->server.request_count(), 0u);
}

TEST_F(RangeTest, RevalidationEndedByShutdownReleasesTheRange)
{
    start_site();
    seed_range(1);
    // The list request hangs until the site stops; shutdown destroys the waiting task.
    site->server.inject("POST", fake::SEARCH_PATH, fake::FakeResponse::stall(), 1);
    auto client = jira::JiraClient(site->base_url(), JiraSite::my_email, JiraSite::my_token,
        jira::ClientOptions { .abort = t.runtime.stop_flag() });
    auto claim = commands::claim_range(t.app, KEY, commands::Claim::AfterPause);
    ASSERT_TRUE(claim.has_value());
    t.runtime.spawn(commands::revalidate_range_task(t.app, std::move(*claim), t.app.db, client, START_DATE, END_DATE,
        std::nullopt, false));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (site->server.in_flight() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(site->server.in_flight(), 1);
    EXPECT_TRUE(entry().syncing);

    t.runtime.shutdown();
    EXPECT_FALSE(entry().syncing);
    EXPECT_EQ(t.app.range_sync.get().at(KEY).last_sync, t.clock.now());
}

TEST_F(RangeTest, RevalidationDroppedBeforeItStartsReleasesTheRange)
{
    start_site();
    auto client = jira::JiraClient(site->base_url(), JiraSite::my_email, JiraSite::my_token);
    {
        auto claim = commands::claim_range(t.app, KEY, commands::Claim::AfterPause);
        ASSERT_TRUE(claim.has_value());
        EXPECT_FALSE(commands::claim_range(t.app, KEY, commands::Claim::Forced).has_value());
        // Made but never run: the task's frame goes away with its claim.
        auto task = commands::revalidate_range_task(t.app, std::move(*claim), t.app.db, client, START_DATE, END_DATE,
            std::nullopt, false);
        EXPECT_TRUE(entry().syncing);
    }
    EXPECT_FALSE(entry().syncing);
    EXPECT_EQ(site->server.request_count(), 0u);

    // Refused by a runtime that is shutting down: released too.
    t.clock.advance(45'000);
    auto claim = commands::claim_range(t.app, KEY, commands::Claim::AfterPause);
    ASSERT_TRUE(claim.has_value());
    t.runtime.shutdown();
    EXPECT_FALSE(t.runtime.spawn(commands::revalidate_range_task(t.app, std::move(*claim), t.app.db, client, START_DATE,
        END_DATE, std::nullopt, false)));
    EXPECT_FALSE(entry().syncing);
}

} // namespace
