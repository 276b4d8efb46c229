// The issues of a date range through "get_worklog_issues": the list with its missing ancestors,
// initiatives and epics, the cache rows written on the way, the issues only local rows know, and
// the offline rule. Includes parent links that loop.

#include "worklog_read_fixture.hpp"

#include "cache/issues.hpp"
#include "cache/queue.hpp"
#include "commands/worklog_issues.hpp"

using namespace kolvex;
using namespace kolvex::testing;

namespace {

Json parent_of(std::string const& key, std::string const& type = "Story")
{
    return Json { { "key", key }, { "fields", { { "summary", "Summary of " + key }, { "issuetype", { { "name", type } } } } } };
}

Json typed(std::string const& type, std::optional<std::string> parent = std::nullopt, std::string const& parent_type = "Story")
{
    Json fields { { "issuetype", { { "name", type } } } };
    if (parent)
        fields["parent"] = parent_of(*parent, parent_type);
    return fields;
}

class WorklogIssuesTest : public WorklogReadTest {
protected:
    Json args() const { return Json { { "startDate", START_DATE }, { "endDate", END_DATE } }; }

    // An issue on the site with a worklog of mine in the range, so the range lists it.
    void add_listed(std::string const& key, std::string const& id, Json fields, std::int64_t updated = 0)
    {
        add_issue(key, id, std::move(fields), updated);
        add_worklog(id, "2023-11-10T09:00:00.000+0000", 600);
    }

    Json issue_named(Json const& answer, std::string const& key)
    {
        for (auto const& issue : answer["issues"]) {
            if (issue["issueKey"] == key)
                return issue;
        }
        ADD_FAILURE() << key << " is not listed";
        return Json();
    }
};

TEST_F(WorklogIssuesTest, AncestorChainGivesInitiativeAndEpic)
{
    start_site();
    add_issue("TH-1", "1", typed("Theme"));
    add_issue("IN-1", "2", typed("Initiative", "TH-1", "Theme"));
    add_issue("EP-1", "3", typed("Epic", "IN-1", "Initiative"));
    auto story = typed("Story", "EP-1", "Epic");
    story["priority"] = { { "name", "HIGH" } };
    story["status"] = { { "statusCategory", { { "key", "indeterminate" } } } };
    story["timespent"] = 600;
    add_listed("ST-1", "4", story);

    auto answer = ok("get_worklog_issues", args());
    EXPECT_EQ(answer["fromCache"], false);
    EXPECT_EQ(answer["offlineUncached"], false);
    EXPECT_EQ(answer["issues"].dump(),
        R"([{"issueKey":"ST-1","issueId":"4","summary":"Summary of ST-1","statusCategory":"indeterminate",)"
        R"("initiativeKey":"TH-1","initiativeSummary":"Summary of TH-1","issueType":"Story","timeSpent":600,)"
        R"("epicKey":"EP-1","epicSummary":"Summary of EP-1"}])");
    EXPECT_EQ(searches(), 4u); // the list, then epic, initiative and theme, one pass each

    // Only the listed issue is stored, with its rank and epic.
    auto row = cache::get_issue_by_key(db(), "ST-1").value();
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->epic_key, "EP-1");
    {
        auto guard = db().lock();
        auto rank = guard.query("SELECT priority_order FROM issues WHERE issue_key = ?1", std::string("ST-1"));
        ASSERT_TRUE(rank.has_value() && rank.value().step().value_or(false));
        EXPECT_EQ(rank.value().int64(0).value(), 1);
    }
    EXPECT_FALSE(cache::get_issue_by_key(db(), "EP-1").value().has_value());
    EXPECT_TRUE(cache::is_range_covered(db(), START_DATE, END_DATE).value());
}

TEST_F(WorklogIssuesTest, ParentAlreadyListedCostsNoRequest)
{
    start_site();
    add_listed("EP-1", "1", typed("epic"), 2);
    add_listed("ST-1", "2", typed("Task", "EP-1", "Epic"), 1);
    auto answer = ok("get_worklog_issues", args());
    EXPECT_EQ(searches(), 1u);
    EXPECT_EQ(issue_named(answer, "ST-1")["epicKey"], "EP-1");
    EXPECT_EQ(issue_named(answer, "ST-1")["initiativeKey"], "EP-1"); // an epic without a parent
    EXPECT_FALSE(issue_named(answer, "EP-1").contains("initiativeKey"));
}

TEST_F(WorklogIssuesTest, AncestorPassesStopAfterFive)
{
    start_site();
    // A-0 is listed; A-1 .. A-7 are its parent, grand-parent, ...
    for (int i = 7; i >= 1; --i) {
        auto fields = i < 7 ? typed("Level", "A-" + std::to_string(i + 1)) : typed("Level");
        add_issue("A-" + std::to_string(i), std::to_string(100 + i), fields);
    }
    add_listed("A-0", "100", typed("Story", "A-1"));
    auto answer = ok("get_worklog_issues", args());
    EXPECT_EQ(searches(), 6u);
    EXPECT_EQ(issue_named(answer, "A-0")["initiativeKey"], "A-5");
}

TEST_F(WorklogIssuesTest, CyclicParentLinksEnd)
{
    start_site();
    // C-1 is listed; its parent C-2 and C-3 name each other. S-1 names itself.
    add_issue("C-2", "2", typed("Epic", "C-3"));
    add_issue("C-3", "3", typed("Initiative", "C-2", "Epic"));
    add_listed("C-1", "1", typed("Story", "C-2", "Epic"), 2);
    add_listed("S-1", "4", typed("Story", "S-1"), 1);
    // And two listed issues that are each other's parent.
    add_listed("M-1", "5", typed("Story", "M-2"), 0);
    add_listed("M-2", "6", typed("Epic", "M-1"), 0);

    auto answer = ok("get_worklog_issues", args());
    EXPECT_EQ(searches(), 3u); // the list, C-2, C-3; C-3's parent is already known
    auto c1 = issue_named(answer, "C-1");
    EXPECT_EQ(c1["epicKey"], "C-2");
    EXPECT_EQ(c1["initiativeKey"], "C-3");
    EXPECT_EQ(issue_named(answer, "S-1").contains("initiativeKey"), false);
    EXPECT_EQ(issue_named(answer, "M-1")["initiativeKey"], "M-2");
    EXPECT_EQ(issue_named(answer, "M-1")["epicKey"], "M-2");
    EXPECT_EQ(issue_named(answer, "M-2")["initiativeKey"], "M-1");
}

TEST_F(WorklogIssuesTest, FailedAncestorRequestKeepsTheListWithOneLine)
{
    start_site();
    // The parents are unknown to the site, and the site refuses a key list naming one.
    site->model.set_unknown_keys_fail(true);
    add_listed("ST-1", "2", typed("Story", "EP-1", "Epic"), 3);
    auto linked = typed("Story", "TA-9", "Task");
    linked["customfield_10014"] = "EP-7";
    add_listed("ST-2", "3", linked, 2);
    add_listed("ST-3", "4", typed("Story", "TA-9", "Task"), 1);

    StderrCapture err;
    auto answer = ok("get_worklog_issues", args());
    auto lines = err.take();
    auto failed = lines_with(lines, "ancestor fetch failed");
    ASSERT_EQ(failed.size(), 1u) << lines;
    EXPECT_TRUE(failed[0].starts_with("ancestor fetch failed at depth 0: API error (400): ")) << failed[0];
    EXPECT_EQ(searches(), 2u);
    EXPECT_EQ(issue_named(answer, "ST-1")["epicKey"], "EP-1"); // from the parent record's type
    EXPECT_EQ(issue_named(answer, "ST-1")["epicSummary"], "Summary of EP-1");
    EXPECT_FALSE(issue_named(answer, "ST-1").contains("initiativeKey"));
    EXPECT_EQ(issue_named(answer, "ST-2")["epicKey"], "EP-7"); // from the Epic Link, no summary known
    EXPECT_FALSE(issue_named(answer, "ST-2").contains("epicSummary"));
    EXPECT_FALSE(issue_named(answer, "ST-3").contains("epicKey"));
}

TEST_F(WorklogIssuesTest, LocalOnlyIssuesAreAppendedOnce)
{
    start_site();
    add_listed("P-9", "900", typed("Task"));
    // A queued create on a listed issue and on an unlisted one, and an old synced row elsewhere.
    ASSERT_TRUE(cache::enqueue_create(db(), JiraSite::my_account, "900", "P-9", START_MS + 1000, 60, std::nullopt).has_value());
    ASSERT_TRUE(cache::enqueue_create(db(), JiraSite::my_account, "901", "L-1", START_MS + 2000, 60, std::nullopt).has_value());

    auto answer = ok("get_worklog_issues", args());
    std::vector<std::string> keys;
    for (auto const& issue : answer["issues"])
        keys.push_back(issue["issueKey"]);
    EXPECT_EQ(keys, (std::vector<std::string> { "P-9", "L-1" }));
    EXPECT_EQ(issue_named(answer, "L-1").dump(), R"({"issueKey":"L-1","issueId":"901","summary":""})");
}

TEST_F(WorklogIssuesTest, OfflineRule)
{
    // Offline: the store answers, but only once settings exist.
    t.app.connectivity.set({ false, 1 });
    auto no_settings = call("get_worklog_issues", args());
    ASSERT_TRUE(no_settings.is_error());
    EXPECT_TRUE(no_settings.error().starts_with("Config error: "));

    start_site();
    EXPECT_EQ(ok("get_worklog_issues", args()).dump(), R"({"issues":[],"fromCache":true,"offlineUncached":true})");
    EXPECT_EQ(site->server.request_count(), 0u);

    // Online with a failing site: an answer from Jira is the error and means online; a cut answer
    // means offline and the store.
    t.app.connectivity.set({ true, 2 });
    site->server.inject("POST", fake::SEARCH_PATH, fake::FakeResponse::text(503, "later"), 1);
    EXPECT_EQ(call("get_worklog_issues", args()).error(), "API error (503): later");
    EXPECT_TRUE(online());
    site->server.inject("POST", fake::SEARCH_PATH, fake::FakeResponse::cut_body(200, "{", 100), 1);
    EXPECT_EQ(ok("get_worklog_issues", args())["fromCache"], true);
    EXPECT_FALSE(online());
    EXPECT_EQ(searches(), 2u); // no retry
}

TEST(WorklogIssueRules, DayTexts)
{
    for (auto text : { "2024-02-29", "1999-12-31" })
        EXPECT_TRUE(commands::is_day_text(text)) << text;
    for (auto text : { "2023-02-29", "2024-2-01", "2024-02-1", "+024-02-01", "2024-02-01T", "", "2024/02/01" })
        EXPECT_FALSE(commands::is_day_text(text)) << text;
}

} // namespace

namespace {

TEST_F(WorklogIssuesTest, CachedRecordsOfManyIssuesInOneRead)
{
    // Keys with quotes and SQL text are plain keys; unknown keys give the minimal record.
    for (auto const& key : { std::string("K-1"), std::string("Q\"-2"), std::string("X'); DROP TABLE issues; --") })
        ASSERT_TRUE(cache::upsert_issue(db(), { .issue_key = key, .issue_id = "id-" + key, .summary = "S " + key }).has_value());
    std::vector<cache::WorklogIssue> pairs { { "9", "NONE-1" }, { "1", "X'); DROP TABLE issues; --" }, { "2", "Q\"-2" },
        { "3", "k-1" }, { "4", "K-1" } };
    auto issues = commands::issue_dtos_or_min(db(), pairs);
    ASSERT_EQ(issues.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(issues[i], commands::issue_dto_or_min(db(), pairs[i].issue_id, pairs[i].issue_key)) << pairs[i].issue_key;
        EXPECT_EQ(issues[i].issue_key, pairs[i].issue_key);
    }
    EXPECT_EQ(issues[1].summary, "S X'); DROP TABLE issues; --");
    EXPECT_EQ(issues[3].summary, ""); // keys compare exactly
    EXPECT_EQ(cache::get_issue_count(db()).value(), 3u);
    EXPECT_TRUE(commands::issue_dtos_or_min(db(), {}).empty());
}

} // namespace
