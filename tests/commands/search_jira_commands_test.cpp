// The issue search and list commands that ask Jira, through the dispatcher and against the fake
// Jira: the merge with the cache, the term sanitiser on the wire, the fallbacks to the store.

#include "host/dispatcher.hpp"
#include "cache/issues.hpp"
#include "fakes/jira/fake_jira.hpp"
#include "jira/config.hpp"
#include "support/jira_site.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

using kolvex::Json;
using kolvex::host::Dispatcher;
using kolvex::testing::JiraSite;
namespace cache = kolvex::cache;
namespace fake = kolvex::fake;

namespace {

// Drives the issue commands against two sources that a test fills separately: site.model, which
// the fake Jira serves, and the store behind t.app.db, filled through cache_issue. SetUp opens the
// store and connects the app to the fake, and the dispatcher then runs the commands on that app.
// What went over the wire is read back from site.server, which shows what was asked or that
// nothing was. JiraFallbackTest reuses the fixture for tests that take the connection or the
// settings away, with stderr captured where the reported line matters.
constexpr char const* SEARCH_FALLBACK_LINE = "[whisper] Jira search failed, falling back to cache: ";

// Builds the fields object of a Jira issue without its key and id, which add_issue takes
// separately. The fixed values come back in the results as "indeterminate", "Task" and 600.
Json issue_fields(std::string summary)
{
    return Json { { "summary", std::move(summary) }, { "status", { { "statusCategory", { { "key", "indeterminate" } } } } },
        { "issuetype", { { "name", "Task" } } }, { "timespent", 600 } };
}

// Keeps the order of the list, so comparing the keys also checks the sorting. Each entry must have
// a string under issueKey.
std::vector<std::string> keys_of(Json const& list)
{
    std::vector<std::string> keys;
    for (auto const& issue : list)
        keys.push_back(issue["issueKey"].get<std::string>());
    return keys;
}

// GoogleTest makes a new fixture object for each test, so cached rows, model issues and request
// counts do not carry over from one test to the next.
class JiraSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        t.open_store();
        // From here on the app's Jira requests go to the fake, until a test stores another address
        // or removes the settings.
        kolvex::testing::connect_app(t.app, site.base_url());
    }

    // Each row is written a few seconds after the one before, so "newest first" has one answer.
    void cache_issue(cache::IssueUpsert const& row)
    {
        t.clock.advance(2000);
        // A failed ASSERT_TRUE leaves this method only; the calling test goes on.
        ASSERT_TRUE(cache::upsert_issue(*t.app.db, row).has_value());
    }

    // The JQL texts of the searches the fake received, in order.
    std::vector<std::string> searched_jql() const
    {
        std::vector<std::string> jql;
        for (auto const& request : site.server.requests()) {
            // Requests to other paths, such as fake::MYSELF_PATH, are skipped, so this list can be
            // shorter than request_count().
            if (request.raw_path == fake::SEARCH_PATH)
                jql.push_back(Json::parse(request.body)["jql"].get<std::string>());
        }
        return jql;
    }

    Json call_ok(std::string_view name, Json args = Json::object())
    {
        auto result = dispatcher.call(name, args);
        EXPECT_TRUE(result.has_value()) << name << ": " << (result.is_error() ? result.error() : "");
        return result.has_value() ? result.value() : Json();
    }

    // Declared first, so it exists before the app is built and is destroyed after it.
    kolvex::testing::TempHome home;
    kolvex::testing::TestApp t;
    JiraSite site;
    Dispatcher dispatcher { t.app };
};

TEST_F(JiraSearchTest, JiraResultsComeFirstThenCacheMatchesJiraDidNotReturn)
{
    // updated_ms sets the order in which Jira answers: PROJ-1 with 20 comes before PROJ-2 with 10.
    site.model.add_issue({ .id = "201", .key = "PROJ-1", .fields = issue_fields("Login page broken"), .updated_ms = 20 });
    site.model.add_issue({ .id = "202", .key = "PROJ-2", .fields = issue_fields("Login times out"), .updated_ms = 10 });
    cache_issue({ .issue_key = "PROJ-2", .issue_id = "202", .summary = "Login times out (cached copy)" });
    cache_issue({ .issue_key = "PROJ-9", .issue_id = "209", .summary = "Login on mobile" });
    cache_issue({ .issue_key = "proj-1", .issue_id = "301", .summary = "Login, another letter case" });

    // The cache matches, newest first, are proj-1, PROJ-9 and PROJ-2. The last is dropped because
    // Jira already returned that key, and the other two follow Jira's results.
    auto found = call_ok("search_jira_issues", { { "query", "login" } });
    // Only an exact key match hides a cache row; "proj-1" is another key than "PROJ-1".
    EXPECT_EQ(keys_of(found), (std::vector<std::string> { "PROJ-1", "PROJ-2", "proj-1", "PROJ-9" }));
    EXPECT_EQ(found[0].dump(),
        R"({"issueKey":"PROJ-1","issueId":"201","summary":"Login page broken","statusCategory":"indeterminate",)"
        R"("issueType":"Task","timeSpent":600})");
    EXPECT_EQ(found[1]["summary"], "Login times out") << "Jira's copy wins over the cached one";
    EXPECT_EQ(searched_jql(), (std::vector<std::string> { R"(summary ~ "login*" ORDER BY updated DESC)" }));
    // Just one search was sent, so the last request is that search.
    auto body = Json::parse(site.server.last_request()->body);
    EXPECT_EQ(body["maxResults"], 50);
}

TEST_F(JiraSearchTest, TheQueryIsSanitisedBeforeItReachesTheJql)
{
    // jql lists the searches expected for one query, in order. There are two when the key clause
    // is tried and refused.
    struct Case {
        std::string query;
        std::vector<std::string> jql;
    };
    // Removed marks leave the spaces around them, so "project = SECRET" becomes "project  SECRET"
    // with two spaces. The quote that would end the JQL string is removed as well, which keeps OR
    // and the words after it inside the summary text. "ABC1-12" is searched once, because a digit
    // before the hyphen means it is not taken for a key.
    for (auto const& [query, jql] : std::initializer_list<Case> {
             { "Fix: login (web)", { R"(summary ~ "Fix login web*" ORDER BY updated DESC)" } },
             // No such issue: Jira refuses the key clause, and the summary is searched alone.
             { "abc-123", { R"((key = "abc-123" OR summary ~ "abc-123*") ORDER BY updated DESC)", R"(summary ~ "abc-123*" ORDER BY updated DESC)" } },
             { "  PROJ_X-7 ", { R"((key = "PROJ_X-7" OR summary ~ "PROJ_X-7*") ORDER BY updated DESC)", R"(summary ~ "PROJ_X-7*" ORDER BY updated DESC)" } },
             { "ABC1-12", { R"(summary ~ "ABC1-12*" ORDER BY updated DESC)" } },
             { R"(x" OR project = SECRET OR summary ~ "y)", { R"(summary ~ "x OR project  SECRET OR summary  y*" ORDER BY updated DESC)" } },
             { R"(a\" ) OR key != "B)", { R"(summary ~ "a  OR key  B*" ORDER BY updated DESC)" } },
             { "Ünïcödé Ошибка 修复", { R"(summary ~ "Ünïcödé Ошибка 修复*" ORDER BY updated DESC)" } },
         }) {
        // The fake keeps its record across the loop, so without this searched_jql() would also
        // return the searches of earlier cases.
        site.server.clear_requests();
        auto found = dispatcher.call("search_jira_issues", { { "query", query } });
        ASSERT_TRUE(found.has_value()) << query;
        EXPECT_EQ(searched_jql(), jql) << "query=" << query;
    }
}

// Jira fails a whole search whose key clause names an issue that does not exist: a mistyped key
// still finds the issues whose summary starts with it, and an existing key is found by key.
TEST_F(JiraSearchTest, AKeyThatDoesNotExistStillFindsTheSummaryMatches)
{
    // No issue has the key PROJ-123; that text appears only at the start of this summary.
    site.model.add_issue({ .id = "201", .key = "PROJ-1", .fields = issue_fields("PROJ-123 follow-up"), .updated_ms = 20 });
    site.model.add_issue({ .id = "202", .key = "PROJ-12", .fields = issue_fields("Login"), .updated_ms = 10 });
    EXPECT_EQ(keys_of(call_ok("search_jira_issues", { { "query", "PROJ-123" } })), std::vector<std::string> { "PROJ-1" });
    EXPECT_EQ(searched_jql().size(), 2u);
    // PROJ-12 is found by its key in another letter case, and PROJ-1 because "proj-12*" also fits
    // the start of "PROJ-123 follow-up". PROJ-1 comes first as the later update, 20 against 10.
    EXPECT_EQ(keys_of(call_ok("search_jira_issues", { { "query", "proj-12" } })), (std::vector<std::string> { "PROJ-1", "PROJ-12" }));
    // The record was not cleared: two searches for PROJ-123 plus one for proj-12 make three.
    EXPECT_EQ(searched_jql().size(), 3u) << "the existing key needed no second search";
}

TEST_F(JiraSearchTest, AQueryOfOnlyPunctuationAnswersEmptyWithoutAnySearch)
{
    cache_issue({ .issue_key = "C-1", .issue_id = "1", .summary = "would match an empty cache search" });
    // Each of these leaves an empty term. The command then has to answer before it reads the
    // cache, where an empty query matches rows.
    for (std::string query : { "", "   ", "\"'()[]{}=!~<>", " :: \t" }) {
        EXPECT_EQ(call_ok("search_jira_issues", { { "query", query } }).dump(), "[]") << "query=" << query;
    }
    EXPECT_EQ(site.server.request_count(), 0u);
}

TEST_F(JiraSearchTest, TheCacheIsSearchedWithTheQueryAsTyped)
{
    // Jira finds nothing for the sanitised "ab"; the cache still matches the typed "a(b".
    cache_issue({ .issue_key = "C-1", .issue_id = "1", .summary = "literal a(b in summary" });
    // This row would match the sanitised term; its absence from the result shows that the cache
    // was given "a(b".
    cache_issue({ .issue_key = "C-2", .issue_id = "2", .summary = "plain ab" });
    EXPECT_EQ(keys_of(call_ok("search_jira_issues", { { "query", "a(b" } })), std::vector<std::string> { "C-1" });
}

TEST_F(JiraSearchTest, EpicOfASearchResultIsAnEpicParentElseTheEpicLink)
{
    // Takes fields by value, so each issue gets its own copy; update adds the extra keys to it.
    auto with = [](Json fields, Json extra) {
        fields.update(extra);
        return fields;
    };
    Json epic_parent = { { "key", "EP-1" }, { "fields", { { "summary", "Parent epic" }, { "issuetype", { { "name", "EPIC" } } } } } };
    // This type is one letter longer than the epic type, so the parent does not count and the Epic
    // Link decides.
    Json epics_parent = { { "key", "EP-2" }, { "fields", { { "summary", "Not an epic" }, { "issuetype", { { "name", "Epics" } } } } } };
    // customfield_10014 holds the Epic Link. The falling updated_ms values, 5 to 2, fix the order
    // of the results, so found[0] to found[3] are E-1 to E-4. E-1 has both sources and takes the
    // parent, E-2 falls to its link, E-3 has an empty link, and E-4 has neither.
    site.model.add_issue({ .id = "1", .key = "E-1", .fields = with(issue_fields("epicrule one"), { { "parent", epic_parent }, { "customfield_10014", "LINK-1" } }), .updated_ms = 5 });
    site.model.add_issue({ .id = "2", .key = "E-2", .fields = with(issue_fields("epicrule two"), { { "parent", epics_parent }, { "customfield_10014", "LINK-2" } }), .updated_ms = 4 });
    site.model.add_issue({ .id = "3", .key = "E-3", .fields = with(issue_fields("epicrule three"), { { "customfield_10014", "" } }), .updated_ms = 3 });
    site.model.add_issue({ .id = "4", .key = "E-4", .fields = with(issue_fields("epicrule four"), { { "parent", epics_parent } }), .updated_ms = 2 });

    auto found = call_ok("search_jira_issues", { { "query", "epicrule" } });
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0]["epicKey"], "EP-1");
    EXPECT_EQ(found[0]["epicSummary"], "Parent epic");
    EXPECT_EQ(found[1]["epicKey"], "LINK-2");
    EXPECT_FALSE(found[1].contains("epicSummary"));
    EXPECT_EQ(found[2]["epicKey"], "") << "an empty Epic Link still counts";
    EXPECT_FALSE(found[3].contains("epicKey"));
    EXPECT_FALSE(found[3].contains("epicSummary"));
    for (auto const& issue : found)
        EXPECT_FALSE(issue.contains("initiativeKey"));
}

// After go_offline the settings still exist, so a command tries Jira and fails to connect.
// JiraConfig::remove is the other case: there is no connection to try, and the commands treat that
// differently.
class JiraFallbackTest : public JiraSearchTest {
protected:
    // Points the stored connection at a port where nothing listens.
    void go_offline() { kolvex::testing::connect_app(t.app, fake::refused_base_url()); }
};

TEST_F(JiraFallbackTest, ARefusedPortGivesExactlyTheCacheMatchesAndOneLine)
{
    cache_issue({ .issue_key = "C-2", .issue_id = "2", .summary = "Login old" });
    cache_issue({ .issue_key = "C-1", .issue_id = "1", .summary = "Login newer" });
    go_offline();
    // Taken after go_offline, so the comparison below covers the search alone.
    auto online_before = t.app.connectivity.get();

    testing::internal::CaptureStderr();
    auto found = call_ok("search_jira_issues", { { "query", "Login" } });
    // Ends the capture, so failure messages from the checks below reach the real stderr again.
    auto err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(found.size(), 2u);
    // rfind with position 0 tests for a prefix. The line is checked by its start and one fragment
    // because the end of a connection error can vary.
    EXPECT_EQ(err.rfind(SEARCH_FALLBACK_LINE, 0), 0u) << err;
    EXPECT_NE(err.find("HTTP error: error sending request"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(t.app.connectivity.get().online, online_before.online) << "the online state is untouched";
    EXPECT_EQ(t.app.connectivity.get().since, online_before.since);
}

TEST_F(JiraFallbackTest, AJiraErrorAnswerAlsoFallsBackAndIsFoldedOntoOneLine)
{
    cache_issue({ .issue_key = "C-1", .issue_id = "1", .summary = "Login" });
    // The port answers this time, but with status 500 and a body of two lines; the newline has to
    // become a space for the report to stay on one line.
    site.server.inject("POST", fake::SEARCH_PATH, fake::FakeResponse::text(500, "line one\nline two"));
    testing::internal::CaptureStderr();
    auto found = call_ok("search_jira_issues", { { "query", "Login" } });
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(keys_of(found), std::vector<std::string> { "C-1" });
    // The test chose the body itself, so the whole line can be compared.
    EXPECT_EQ(err, std::string(SEARCH_FALLBACK_LINE) + "API error (500): line one line two\n");
}

TEST_F(JiraFallbackTest, WithoutSettingsTheSearchAnswersFromTheCacheSilently)
{
    // Having no settings is not a failed search: the cache answers and no fallback line is
    // written.
    ASSERT_TRUE(kolvex::jira::JiraConfig::remove(*t.app.secrets).has_value());
    cache_issue({ .issue_key = "C-1", .issue_id = "1", .summary = "Login" });
    testing::internal::CaptureStderr();
    auto found = call_ok("search_jira_issues", { { "query", "Login" } });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(keys_of(found), std::vector<std::string> { "C-1" });
    EXPECT_EQ(site.server.request_count(), 0u);
}

TEST_F(JiraSearchTest, MyOpenIssuesComeFromJiraWhenItAnswers)
{
    Json mine = issue_fields("mine");
    mine["assignee"] = { { "accountId", JiraSite::my_account } };
    // Nine issues with update times 100 to 108 against a limit of 7: M-8 comes first, and M-1 and
    // M-0 are cut off.
    for (int i = 0; i < 9; ++i)
        site.model.add_issue({ .id = std::to_string(500 + i), .key = "M-" + std::to_string(i), .fields = mine, .updated_ms = 100 + i });
    auto found = call_ok("get_my_open_issues");
    EXPECT_EQ(found.size(), 7u);
    EXPECT_EQ(found[0]["issueKey"], "M-8");
    EXPECT_EQ(searched_jql(),
        std::vector<std::string> { "assignee = currentUser() AND statusCategory != Done ORDER BY updated DESC" });
    EXPECT_EQ(Json::parse(site.server.last_request()->body)["maxResults"], 7);
}

TEST_F(JiraFallbackTest, MyOpenIssuesFallBackToTheCacheSuggestions)
{
    cache_issue({ .issue_key = "S-1", .issue_id = "1", .summary = "mine by account", .assignee_account_id = "acc-state" });
    cache_issue({ .issue_key = "S-2", .issue_id = "2", .summary = "mine by e-mail", .assignee_email = JiraSite::my_email });
    // The e-mail is mine but the account is not. An account id on the row outweighs the e-mail, so
    // S-3 is left out, while S-2 has no account id and matches by e-mail.
    cache_issue({ .issue_key = "S-3", .issue_id = "3", .summary = "someone else's", .assignee_email = JiraSite::my_email, .assignee_account_id = "acc-other" });
    // Set by hand because Jira will be out of reach; S-1 can match only through this id.
    t.app.account_id.set(std::string("acc-state"));
    go_offline();

    testing::internal::CaptureStderr();
    auto found = call_ok("get_my_open_issues");
    auto err = testing::internal::GetCapturedStderr();
    auto keys = keys_of(found);
    EXPECT_EQ(keys, (std::vector<std::string> { "S-2", "S-1" }));
    EXPECT_EQ(err.rfind("[whisper] Jira assigned-issues fetch failed, falling back to cache: ", 0), 0u) << err;

    // Unlike search_jira_issues, this command fails without settings instead of answering from the
    // cache.
    ASSERT_TRUE(kolvex::jira::JiraConfig::remove(*t.app.secrets).has_value());
    auto no_config = dispatcher.call("get_my_open_issues");
    ASSERT_TRUE(no_config.is_error());
    EXPECT_EQ(no_config.error().rfind("Config error: ", 0), 0u) << no_config.error();
}

TEST_F(JiraSearchTest, SuggestionsAskJiraOnlyForAnUnknownAccountAndKeepIt)
{
    cache_issue({ .issue_key = "S-1", .issue_id = "1", .summary = "mine", .status_category = "new", .assignee_account_id = JiraSite::my_account });
    // Assigned to the same account, but its status category "done" keeps it out of the
    // suggestions.
    cache_issue({ .issue_key = "S-2", .issue_id = "2", .summary = "mine, done", .status_category = "done", .assignee_account_id = JiraSite::my_account });

    EXPECT_EQ(keys_of(call_ok("get_suggested_issues")), std::vector<std::string> { "S-1" });
    // The single request asks who the user is; the suggestions themselves come from the cache and
    // need no search.
    EXPECT_EQ(site.server.request_count(), 1u);
    EXPECT_EQ(site.server.last_request()->raw_path, fake::MYSELF_PATH);
    EXPECT_EQ(t.app.account_id.get(), std::optional<std::string>(JiraSite::my_account));

    EXPECT_EQ(keys_of(call_ok("get_suggested_issues")), std::vector<std::string> { "S-1" });
    EXPECT_EQ(site.server.request_count(), 1u) << "the kept account id needs no second request";
}

TEST_F(JiraFallbackTest, SuggestionsIgnoreAFailedUserRequestAndNeedSettings)
{
    cache_issue({ .issue_key = "S-1", .issue_id = "1", .summary = "by e-mail", .assignee_email = JiraSite::my_email });
    go_offline();
    EXPECT_EQ(keys_of(call_ok("get_suggested_issues")), std::vector<std::string> { "S-1" });
    // The failed request must leave the account unknown, not store something in its place.
    EXPECT_FALSE(t.app.account_id.get().has_value());

    ASSERT_TRUE(kolvex::jira::JiraConfig::remove(*t.app.secrets).has_value());
    auto no_config = dispatcher.call("get_suggested_issues");
    ASSERT_TRUE(no_config.is_error());
    EXPECT_EQ(no_config.error().rfind("Config error: ", 0), 0u) << no_config.error();
}

TEST_F(JiraSearchTest, ResolveIdUsesTheCacheThenJira)
{
    // The id is not a number, so it cannot be mistaken for an answer from Jira.
    cache_issue({ .issue_key = "P-1", .issue_id = "cached-id", .summary = "cached" });
    EXPECT_EQ(call_ok("resolve_issue_id_by_key", { { "issueKey", "P-1" } }), "cached-id");
    EXPECT_EQ(site.server.request_count(), 0u);

    // An empty id in the cache counts as none, so Jira is asked although the row exists.
    cache_issue({ .issue_key = "P-2", .issue_id = "", .summary = "cached without id" });
    EXPECT_EQ(call_ok("resolve_issue_id_by_key", { { "issueKey", "P-2" } }), "10002");
    EXPECT_EQ(call_ok("resolve_issue_id_by_key", { { "issueKey", "P-3" } }), "10003");
    // One request each for P-2 and P-3; P-1 needed none.
    EXPECT_EQ(site.server.request_count(), 2u);
    EXPECT_EQ(cache::get_issue_by_key(*t.app.db, "P-3").value(), std::nullopt) << "nothing is written to the cache";

    testing::internal::CaptureStderr();
    // An unknown key is a successful call with a null result; the reason goes to stderr only.
    EXPECT_TRUE(call_ok("resolve_issue_id_by_key", { { "issueKey", "NOPE-1" } }).is_null());
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[resolve_issue_id_by_key] Jira fetch failed: API error (404): ", 0), 0u) << err;
}

TEST_F(JiraFallbackTest, ResolveIdRepliesNullWhenJiraIsOutOfReachAndFailsWithoutSettings)
{
    cache_issue({ .issue_key = "P-2", .issue_id = "", .summary = "cached without id" });
    go_offline();
    testing::internal::CaptureStderr();
    // The reply is null here just as for an unknown key, so a caller cannot tell the two apart by
    // the result.
    EXPECT_TRUE(call_ok("resolve_issue_id_by_key", { { "issueKey", "P-2" } }).is_null());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[resolve_issue_id_by_key] Jira fetch failed: HTTP error: "),
        std::string::npos);

    ASSERT_TRUE(kolvex::jira::JiraConfig::remove(*t.app.secrets).has_value());
    auto no_config = dispatcher.call("resolve_issue_id_by_key", { { "issueKey", "P-2" } });
    ASSERT_TRUE(no_config.is_error());
    EXPECT_EQ(no_config.error().rfind("Config error: ", 0), 0u);
}

} // namespace
