// One issue's worklogs through the dispatcher: the store answers at once, Jira is waited for only
// when nothing is known, stale issues are refreshed behind the answer, and every Jira failure
// falls back to the store with the online state following the outcome.

#include "worklog_read_fixture.hpp"

#include "cache/issues.hpp"
#include "cache/queue.hpp"
#include "commands/worklog_reads.hpp"
#include "jira/formats.hpp"
#include "jira/worklog_records.hpp"
#include "state/events.hpp"

using namespace kolvex;
using namespace kolvex::testing;

namespace {

// Adds only the call arguments and a way to seed a fetched issue. The inherited set-up opens the
// store but connects to nothing, so each test picks its own world first: a running site, an
// address that refuses connections, or no connection settings.
class IssueWorklogsTest : public WorklogReadTest {
protected:
    Json args(std::string const& key = "P-1") const { return Json { { "issueKey", key } }; }

    // P-1 (10001) fetched once with one worklog, `age_ms` ago.
    void cover_p1(std::int64_t age_ms)
    {
        auto entry = worklog_entry("500", "10001", "2023-11-10T09:00:00.000+0000", 600, "acc-me");
        // Goes through the same storing step the tests below check directly, so the row and the
        // issue's coverage mark are both written without a site or any request.
        commands::reconcile_issue_worklogs(db(), "P-1", std::span(&entry, 1), std::nullopt);
        // The clock moves only after the coverage mark is written; moved before, the mark would
        // carry the later time and the issue would count as just fetched.
        t.clock.advance(age_ms);
    }
};

TEST_F(IssueWorklogsTest, OfflineWithNothingKnownAsksNobody)
{
    // The site is up and would answer, so a request count of zero shows that the offline state
    // alone kept the read from asking.
    start_site();
    t.app.connectivity.set({ false, 1 });
    // offlineUncached tells a page that the empty list means "unknown". An issue known to have no
    // worklogs gives the same empty list with this flag false.
    EXPECT_EQ(ok("get_worklogs", args()).dump(), R"({"worklogs":[],"fromCache":true,"offlineUncached":true})");
    EXPECT_EQ(site->server.request_count(), 0u);
}

TEST_F(IssueWorklogsTest, ColdReadWaitsForJiraAndCoversEvenAnEmptyIssue)
{
    start_site();
    // The offset matters: 09:00 at +0200 is 07:00 UTC, the time the answer must show. The
    // comment's two paragraphs come back joined with nothing between them, as "onetwo".
    auto id = add_worklog("10001", "2023-11-10T09:00:00.000+0200", 3600,
        Json::parse(R"({"type":"doc","version":1,"content":[{"type":"paragraph","content":[{"type":"text","text":"one"}]},)"
                    R"({"type":"paragraph","content":[{"type":"text","text":"two"}]}]})"));
    auto fetched = ok("get_worklogs", args());
    EXPECT_EQ(fetched["fromCache"], false);
    EXPECT_EQ(fetched["offlineUncached"], false);
    ASSERT_EQ(fetched["worklogs"].size(), 1u);
    // Answered from the rows just stored: the started text is the stored instant in UTC.
    EXPECT_EQ(fetched["worklogs"][0].dump(),
        R"({"id":")" + id + R"(","issueId":"10001","authorAccountId":"acc-me","started":"2023-11-10T07:00:00.000+0000",)"
                            R"("timeSpentSeconds":3600,"comment":"onetwo","syncState":"synced"})");
    // Coverage is kept apart from the rows, since rows alone could not tell an issue that was
    // fetched and found empty from one never fetched.
    EXPECT_TRUE(cache::is_issue_covered(db(), "P-1").value());

    // An issue without worklogs, not in the issue cache: nothing stored, still covered.
    auto empty = ok("get_worklogs", args("P-2"));
    EXPECT_EQ(empty.dump(), R"({"worklogs":[],"fromCache":false,"offlineUncached":false})");
    EXPECT_TRUE(cache::is_issue_covered(db(), "P-2").value());
    // One request for each of the two cold reads. The idle wait that follows lets a wrongly
    // started background refresh finish, so that its event would be seen.
    EXPECT_EQ(worklog_gets(), 2u);
    EXPECT_TRUE(t.wait_idle());
    EXPECT_EQ(t.sink.count(events::worklogs_refreshed), 0u);
}

TEST_F(IssueWorklogsTest, StaleIssuesAreRefreshedBehindTheAnswer)
{
    start_site();
    add_worklog("10001", "2023-11-10T09:00:00.000+0000", 900);
    struct Case {
        std::int64_t age_ms;
        bool refreshed;
    };
    // The limit is exclusive: at exactly 30'000 ms the issue still counts as fresh, and one
    // millisecond more starts a refresh.
    for (auto c : { Case { 10'000, false }, Case { 30'000, false }, Case { 30'001, true } }) {
        // Each case starts from the same instant and marks coverage anew, so the age is exactly
        // the advance below, whatever an earlier case did to the clock or the mark.
        t.clock.set(1'700'000'000'000);
        ASSERT_TRUE(cache::mark_issue_covered(db(), "P-1").has_value());
        t.clock.advance(c.age_ms);
        site->server.clear_requests();
        t.sink.clear();
        auto answer = ok("get_worklogs", args());
        // The answer returns before the refresh is done, so requests and events can be counted
        // only once the background work has ended.
        ASSERT_TRUE(t.wait_idle());
        EXPECT_EQ(answer["fromCache"], true) << c.age_ms;
        EXPECT_EQ(worklog_gets(), c.refreshed ? 1u : 0u) << c.age_ms;
        EXPECT_EQ(t.sink.count(events::worklogs_refreshed), c.refreshed ? 1u : 0u) << c.age_ms;
    }
    // The sink is cleared at the start of each case, so the event still there belongs to the last
    // one, the only case that refreshes.
    EXPECT_EQ(t.sink.named(events::worklogs_refreshed).at(0).payload, Json("P-1"));
    // The refresh stored what Jira holds: the next answer shows it.
    EXPECT_EQ(ok("get_worklogs", args())["worklogs"].size(), 1u);
}

TEST_F(IssueWorklogsTest, QueuedLocalRowsAnswerAtOnceAndSurviveTheRefresh)
{
    start_site();
    add_worklog("10001", "2023-11-10T09:00:00.000+0000", 900);
    ASSERT_TRUE(cache::upsert_issue(db(), { .issue_key = "P-1", .issue_id = "10001", .summary = "First" }).has_value());
    // The issue is never marked covered here: the queued row alone is enough to answer from the
    // store, and the missing coverage is why a refresh follows. Its start is 1000 seconds before
    // the clock's, on 14 November, so it sorts ahead of the site's worklog of 10 November.
    auto local = cache::enqueue_create(db(), JiraSite::my_account, "10001", "P-1", 1'699'999'000'000, 300, "offline");
    ASSERT_TRUE(local.has_value());

    auto answer = ok("get_worklogs", args());
    EXPECT_EQ(answer["fromCache"], true);
    EXPECT_EQ(answer["offlineUncached"], false);
    ASSERT_EQ(answer["worklogs"].size(), 1u);
    EXPECT_EQ(answer["worklogs"][0]["syncState"], "pending_create");
    EXPECT_EQ(answer["worklogs"][0]["clientId"], local.value());
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(t.sink.count(events::worklogs_refreshed), 1u);

    auto after = ok("get_worklogs", args());
    ASSERT_EQ(after["worklogs"].size(), 2u); // the fetched one beside the queued one
    EXPECT_EQ(after["worklogs"][0]["syncState"], "pending_create"); // newest start first
    EXPECT_EQ(after["worklogs"][1]["syncState"], "synced");
}

TEST_F(IssueWorklogsTest, JiraFailuresOnTheColdPathAnswerTheStore)
{
    start_site();
    // Jira does not know the issue: it answered, so online; the store's "nothing known" answer.
    auto missing = ok("get_worklogs", args("NOPE-1"));
    EXPECT_EQ(missing.dump(), R"({"worklogs":[],"fromCache":true,"offlineUncached":true})");
    EXPECT_TRUE(online());
    // A failed fetch must not leave coverage behind, or the empty list would later pass for Jira's
    // real answer.
    EXPECT_FALSE(cache::is_issue_covered(db(), "NOPE-1").value());
}

TEST_F(IssueWorklogsTest, RefusedConnectionGoesOfflineAndAnswersTheStore)
{
    connect_refused();
    auto answer = ok("get_worklogs", args());
    EXPECT_EQ(answer.dump(), R"({"worklogs":[],"fromCache":true,"offlineUncached":true})");
    // Unlike the unknown issue above, where Jira did reply, a refused connection brings no answer
    // at all, and that is what turns the state offline.
    EXPECT_FALSE(online());
}

TEST_F(IssueWorklogsTest, SettingsFailureIsAnErrorOnlyWhenJiraIsNeeded)
{
    // No site was started and no address set, so the cold read, which cannot do without Jira,
    // fails on the settings.
    auto cold = call("get_worklogs", args());
    ASSERT_TRUE(cold.is_error());
    EXPECT_TRUE(cold.error().starts_with("Config error: ")) << cold.error();

    // With something stored, the store answers and the background refresh gives up quietly.
    cover_p1(60'000);
    // The row is 60 seconds old, past the 30-second limit, so a refresh really is attempted; a
    // fresher row would leave the quiet failure untested.
    auto stored = ok("get_worklogs", args());
    EXPECT_EQ(stored["worklogs"].size(), 1u);
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(t.sink.count(events::worklogs_refreshed), 0u);
}

TEST(WorklogConversions, CommentTextTable)
{
    struct Case {
        char const* document;
        std::optional<std::string> text;
    };
    // Texts are joined without a separator and a hardBreak becomes a line feed. Nodes without
    // content, such as a rule, add nothing. An empty text gives an empty string, while a document
    // with no usable text or break gives no value, so the two stay distinct.
    Case const cases[] = {
        { R"({"content":[{"content":[{"text":"one"}]},{"content":[{"text":"two"}]}]})", "onetwo" },
        { R"({"content":[{"content":[{"text":"a"},{"type":"hardBreak"},{"text":"b"}]},{"type":"rule"}]})", "a\nb" },
        { R"({"content":[{"content":[{"type":"hardBreak"},{"type":"hardBreak"},{"text":"b"},{"type":"hardBreak"}]}]})", "\n\nb\n" },
        { R"({"content":[{"content":[{"text":""}]}]})", "" },
        { R"("plain text")", std::nullopt },
        { R"({"type":"doc"})", std::nullopt },
        { R"({"content":{"text":"x"}})", std::nullopt },
        { R"({"content":[{"content":[{"text":7}]}]})", std::nullopt },
        { R"({"content":[]})", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(commands::extract_comment_text(Json::parse(c.document)), c.text) << c.document;
    EXPECT_EQ(commands::extract_comment_text(std::nullopt), std::nullopt);

    // What the program writes reads back as the text it was made of, line feeds included.
    for (std::string text : { "one line", "line one\nline two", "\nlead and trail\n", "a\n\n\nb", "\n", "caf\xC3\xA9\r\nnext" })
        EXPECT_EQ(commands::extract_comment_text(jira::make_adf_comment(text)), text) << text;
}

TEST(WorklogConversions, StoredAndFetchedForms)
{
    // Edge values on purpose: a negative duration is clamped to 0 because the answer's seconds are
    // unsigned, and a start of 0 prints as the epoch.
    cache::CachedWorklog row { .worklog_id = "tmp_3", .client_id = "tmp_3", .issue_id = "1", .issue_key = "A-1", .author_account_id = "acc", .started_at_ms = 0, .duration_sec = -5, .comment = std::nullopt, .updated_at_ms = 0, .sync_state = "pending_create" };
    EXPECT_EQ(commands::to_json(commands::cached_worklog_to_dto(row)).dump(),
        R"({"id":"tmp_3","issueId":"1","authorAccountId":"acc","started":"1970-01-01T00:00:00.000+0000",)"
        R"("timeSpentSeconds":0,"comment":null,"syncState":"pending_create","clientId":"tmp_3"})");

    // A start that cannot be parsed passes through unchanged in the fetched form, which also has
    // no syncState or clientId, as those exist only for stored rows.
    auto entry = worklog_entry("9", "1", "yesterday", 60, "acc");
    EXPECT_EQ(commands::to_json(commands::worklog_to_dto(entry)).dump(),
        R"({"id":"9","issueId":"1","authorAccountId":"acc","started":"yesterday","timeSpentSeconds":60,"comment":null})");
}

TEST_F(IssueWorklogsTest, UnreadableStartIsStoredAsZero)
{
    auto entry = worklog_entry("9", "10001", "yesterday", 60, "acc");
    // No issue was cached in this test, so the returned id can only come from the entry itself.
    EXPECT_EQ(commands::reconcile_issue_worklogs(db(), "P-1", std::span(&entry, 1), std::nullopt), "10001");
    auto rows = cache::get_worklogs_for_issue_key(db(), "P-1");
    ASSERT_EQ(rows.value().size(), 1u);
    EXPECT_EQ(rows.value()[0].started_at_ms, 0);
    // No entries and no cached issue: nothing stored, the issue still covered.
    EXPECT_EQ(commands::reconcile_issue_worklogs(db(), "Q-1", {}, std::nullopt), std::nullopt);
    EXPECT_TRUE(cache::is_issue_covered(db(), "Q-1").value());
}

} // namespace
