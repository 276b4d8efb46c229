// The worklog, issue, search, user and avatar endpoints of JiraClient against the fake Jira with
// its stateful model, checked through the fake's request log.

#include "fakes/jira/fake_jira.hpp"
#include "fakes/jira/model.hpp"
#include "jira/client.hpp"
#include "jira/formats.hpp"
#include "jira/records.hpp"
#include "jira/url.hpp"
#include "jira/worklog_records.hpp"
#include "support/patience.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace kolvex;
using namespace kolvex::jira;
using fake::FakeIssue;
using fake::FakeJira;
using fake::FakeJiraModel;
using fake::FakeRequest;
using fake::FakeResponse;

namespace {

constexpr int64_t MAY_6_0930_UTC = 1'714'987'800'000;
std::string const FIELDS_JSON = R"(["summary","status","priority","assignee","parent","issuetype","timespent",)"
                                R"("aggregatetimespent","timeoriginalestimate","timeestimate","customfield_10014"])";
std::string const FIELDS_QUERY = "fields=summary,status,priority,assignee,parent,issuetype,timespent,"
                                 "aggregatetimespent,timeoriginalestimate,timeestimate,customfield_10014";

// One fake site: the model outlives the server that calls into it.
struct Site {
    FakeJiraModel model;
    FakeJira server;
    JiraClient client;

    Site()
        : client(JiraClient(server.base_url(), "ann@example.com", "secret"))
    {
        model.add_user({ .account_id = "acc-ann", .display_name = "Ann", .email_address = "ann@example.com", .login_email = "ann@example.com", .api_token = "secret", .avatar_urls = Json { { "48x48", server.base_url() + "/avatar/48" } } });
        model.add_issue({ .id = "10001", .key = "ABC-1", .fields = Json { { "summary", "Fix login" } }, .updated_ms = 3 });
        model.install(server);
    }

    void add_issues(int count, std::string const& prefix = "BULK-")
    {
        for (int i = 1; i <= count; ++i)
            model.add_issue({ .id = std::to_string(50000 + i), .key = prefix + std::to_string(i), .fields = Json { { "summary", "Issue " + std::to_string(i) } }, .updated_ms = 1000 - i });
    }

    std::vector<FakeRequest> log() const { return server.requests(); }
};

std::vector<std::string> keys_of(std::vector<JqlIssue> const& issues)
{
    std::vector<std::string> keys;
    for (auto const& issue : issues)
        keys.push_back(issue.key);
    return keys;
}

std::vector<std::string> bulk_keys(int from, int to, std::string const& prefix = "BULK-")
{
    std::vector<std::string> keys;
    for (int i = from; i <= to; ++i)
        keys.push_back(prefix + std::to_string(i));
    return keys;
}

Json json_of(std::string const& text) { return Json::parse(text); }

TEST(WorklogEndpoints, CreateListUpdateListDeleteListRoundTrip)
{
    Site site;
    auto const& client = site.client;

    auto created = client.post_worklog("ABC-1", MAY_6_0930_UTC, 3599, std::string("Fixed \"it\"\nfor good"));
    ASSERT_TRUE(created) << created.error().text();
    EXPECT_EQ(created->issue_id, "10001");
    EXPECT_EQ(created->time_spent_seconds, 3540u);
    EXPECT_EQ(created->started, "2024-05-06T09:30:00.000+0000");
    auto id = created->id;

    auto listed = client.get_worklogs("ABC-1");
    ASSERT_TRUE(listed) << listed.error().text();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].id, id);
    EXPECT_EQ((*listed)[0].author, (WorklogAuthor { "acc-ann", "Ann" }));
    EXPECT_EQ((*listed)[0].comment, make_adf_comment("Fixed \"it\"\nfor good"));

    auto updated = client.put_worklog("10001", id, std::nullopt, 61, std::nullopt);
    ASSERT_TRUE(updated) << updated.error().text();
    EXPECT_EQ(updated->time_spent_seconds, 60u);

    listed = client.get_worklogs("10001");
    ASSERT_TRUE(listed) << listed.error().text();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].time_spent_seconds, 60u);
    EXPECT_EQ((*listed)[0].started, "2024-05-06T09:30:00.000+0000");

    ASSERT_TRUE(client.delete_worklog("ABC-1", id));
    listed = client.get_worklogs("ABC-1");
    ASSERT_TRUE(listed) << listed.error().text();
    EXPECT_TRUE(listed->empty());

    struct Expected {
        char const* method;
        std::string target;
        std::string body;
        std::optional<std::string> accept;
        std::optional<std::string> content_type;
    };
    std::vector<Expected> const expected {
        { "POST", "/rest/api/3/issue/ABC-1/worklog",
            R"({"started":"2024-05-06T09:30:00.000+0000","timeSpentSeconds":3540,"comment":{"content":[{"content":[{"text":"Fixed \"it\"","type":"text"},{"type":"hardBreak"},{"text":"for good","type":"text"}],"type":"paragraph"}],"type":"doc","version":1}})",
            "application/json", "application/json" },
        { "GET", "/rest/api/3/issue/ABC-1/worklog?startAt=0&maxResults=5000", "", "application/json", std::nullopt },
        { "PUT", "/rest/api/3/issue/10001/worklog/" + id, R"({"timeSpentSeconds":60})", "application/json", "application/json" },
        { "GET", "/rest/api/3/issue/10001/worklog?startAt=0&maxResults=5000", "", "application/json", std::nullopt },
        { "DELETE", "/rest/api/3/issue/ABC-1/worklog/" + id, "", "*/*", std::nullopt },
        { "GET", "/rest/api/3/issue/ABC-1/worklog?startAt=0&maxResults=5000", "", "application/json", std::nullopt },
    };
    auto log = site.log();
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(log[i].method, expected[i].method) << i;
        EXPECT_EQ(log[i].target, expected[i].target) << i;
        EXPECT_EQ(log[i].body, expected[i].body) << i;
        EXPECT_EQ(log[i].header("Accept"), expected[i].accept) << i;
        EXPECT_EQ(log[i].header("Content-Type"), expected[i].content_type) << i;
        EXPECT_EQ(log[i].header("Authorization"), "Basic YW5uQGV4YW1wbGUuY29tOnNlY3JldA==") << i;
    }
}

TEST(WorklogEndpoints, BodiesAndPathsAsSent)
{
    Site site;
    site.model.add_issue({ .id = "10002", .key = "A/B?x=1", .fields = Json { { "summary", "odd" } } });
    auto const& client = site.client;

    // Durations go out as whole minutes, at least one when positive.
    for (uint64_t seconds : { 59, 60, 61, 119 }) {
        auto created = client.post_worklog("10002", 0, seconds, std::nullopt);
        ASSERT_TRUE(created) << created.error().text();
        EXPECT_EQ(site.server.last_request()->body, R"({"started":"1970-01-01T00:00:00.000+0000","timeSpentSeconds":60})");
    }
    // An empty comment still gives a document (an empty paragraph, no empty text node); a start
    // given to an update goes out.
    auto created = client.post_worklog("A/B?x=1", MAY_6_0930_UTC + 1, 120, std::string());
    ASSERT_TRUE(created) << created.error().text();
    EXPECT_EQ(site.server.last_request()->target, "/rest/api/3/issue/A%2FB%3Fx%3D1/worklog");
    EXPECT_EQ(site.server.last_request()->body,
        R"({"started":"2024-05-06T09:30:00.001+0000","timeSpentSeconds":120,"comment":{"content":[{"content":[],"type":"paragraph"}],"type":"doc","version":1}})");
    auto updated = client.put_worklog("A/B?x=1", created->id, 0, 180, std::string("x"));
    ASSERT_TRUE(updated) << updated.error().text();
    EXPECT_EQ(site.server.last_request()->target, "/rest/api/3/issue/A%2FB%3Fx%3D1/worklog/" + created->id);
    EXPECT_EQ(json_of(site.server.last_request()->body)["started"], "1970-01-01T00:00:00.000+0000");
    EXPECT_EQ(site.model.worklog(created->id)->time_spent_seconds, 180u);

    // JSON holds only valid UTF-8: a stray invalid byte in a comment goes out as U+FFFD instead of
    // failing the whole write (or throwing from the JSON writer).
    auto odd_comment = client.post_worklog("10002", 0, 60, std::string("caf\xC3(\xFF"));
    ASSERT_TRUE(odd_comment) << odd_comment.error().text();
    EXPECT_EQ(site.model.worklog(odd_comment->id)->comment, make_adf_comment("caf\xEF\xBF\xBD(\xEF\xBF\xBD"));

    // A worklog id from outside stays one segment too.
    auto deleted = client.delete_worklog("10002", "../10001");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(site.server.last_request()->target, "/rest/api/3/issue/10002/worklog/..%2F10001");
}

TEST(WorklogEndpoints, JiraRefusalsAreApiErrors)
{
    Site site;
    auto const& client = site.client;
    struct Case {
        char const* name;
        std::function<Result<void, JiraError>()> call;
        uint16_t status;
    };
    auto as_void = [](auto result) -> Result<void, JiraError> {
        if (result.is_error())
            return make_error(result.error());
        return {};
    };
    std::vector<Case> const cases {
        { "zero duration", [&] { return as_void(client.post_worklog("ABC-1", 0, 0, std::nullopt)); }, 400 },
        { "unknown issue", [&] { return as_void(client.post_worklog("NOPE-1", 0, 60, std::nullopt)); }, 404 },
        { "unknown worklog update", [&] { return as_void(client.put_worklog("ABC-1", "999", 0, 60, std::nullopt)); }, 404 },
        { "unknown worklog delete", [&] { return client.delete_worklog("ABC-1", "999"); }, 404 },
        { "unknown issue list", [&] { return as_void(client.get_worklogs("NOPE-1")); }, 404 },
        { "wrong token", [&] { return as_void(JiraClient(site.server.base_url(), "ann@example.com", "wrong").get_worklogs("ABC-1")); }, 401 },
    };
    for (auto const& c : cases) {
        auto result = c.call();
        ASSERT_TRUE(result.is_error()) << c.name;
        EXPECT_TRUE(result.error().is_api()) << c.name << ": " << result.error().text();
        EXPECT_EQ(result.error().status(), c.status) << c.name;
        EXPECT_FALSE(is_network_failure(result.error())) << c.name;
    }
    EXPECT_TRUE(site.model.worklogs_of("10001").empty());

    // Rate limited: Jira's 429 is an answer, not a network failure.
    site.server.inject("GET", fake::WORKLOGS_PATH, fake::rate_limited(30));
    auto limited = client.get_worklogs("ABC-1");
    ASSERT_TRUE(limited.is_error());
    EXPECT_EQ(limited.error().status(), 429);
    EXPECT_EQ(limited.error().text(), R"(API error (429): {"errorMessages":["Rate limit exceeded."],"errors":{}})");
    EXPECT_TRUE(client.get_worklogs("ABC-1"));
}

TEST(WorklogEndpoints, SavedCreateWithDroppedAnswerIsANetworkFailure)
{
    Site site;
    site.server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::CutBody);
    auto created = site.client.post_worklog("ABC-1", MAY_6_0930_UTC, 600, std::nullopt);
    ASSERT_TRUE(created.is_error());
    EXPECT_TRUE(is_network_failure(created.error())) << created.error().text();
    // Jira holds it all the same, as a later duplicate check would find.
    auto listed = site.client.get_worklogs("ABC-1");
    ASSERT_TRUE(listed) << listed.error().text();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].time_spent_seconds, 600u);
}

// A kept-alive connection closed by the site after it did the work and before any answer byte:
// libcurl resends a request that went out on a reused connection. A create must never go twice
// below the program (that is a second worklog no duplicate check sees); a read may.
TEST(WorklogEndpoints, CreateOnAKeptAliveConnectionIsNeverResentByTheHttpLibrary)
{
    Site site;
    ASSERT_TRUE(site.client.get_worklogs("ABC-1")); // leaves a kept-alive connection behind
    site.server.clear_requests();
    site.server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Drop);
    auto created = site.client.post_worklog("ABC-1", MAY_6_0930_UTC, 600, std::nullopt);
    ASSERT_TRUE(created.is_error());
    EXPECT_TRUE(is_network_failure(created.error())) << created.error().text();
    EXPECT_EQ(site.server.request_count(), 1u);
    EXPECT_EQ(site.model.worklogs_of("10001").size(), 1u);

    // Reads keep their kept-alive connections, and libcurl's resend on them.
    ASSERT_TRUE(site.client.get_worklogs("ABC-1"));
    site.server.clear_requests();
    site.server.break_answer_after_handling("GET", fake::WORKLOGS_PATH, fake::Fault::Drop);
    auto listed = site.client.get_worklogs("ABC-1");
    ASSERT_TRUE(listed) << listed.error().text();
    EXPECT_EQ(site.server.request_count(), 2u);
}

TEST(WorklogEndpoints, ListingWalksPagesAndDropsRepeatedIds)
{
    Site site;
    for (int i = 0; i < 5; ++i)
        site.model.add_worklog({ .id = std::to_string(30001 + i), .issue_id = "10001", .author_account_id = "acc-ann", .started = "2024-05-06T09:30:00.000+0200", .time_spent_seconds = 60, .comment = std::nullopt });
    site.model.set_worklog_page_cap(2);
    auto listed = site.client.get_worklogs("ABC-1");
    ASSERT_TRUE(listed) << listed.error().text();
    std::vector<std::string> ids;
    for (auto const& w : *listed)
        ids.push_back(w.id);
    EXPECT_EQ(ids, (std::vector<std::string> { "30001", "30002", "30003", "30004", "30005" }));
    std::vector<std::string> targets;
    for (auto const& request : site.log())
        targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<std::string> { "/rest/api/3/issue/ABC-1/worklog?startAt=0&maxResults=5000", "/rest/api/3/issue/ABC-1/worklog?startAt=2&maxResults=5000", "/rest/api/3/issue/ABC-1/worklog?startAt=4&maxResults=5000" }));
}

std::string worklog_json(std::string const& id)
{
    return R"({"id":")" + id + R"(","issueId":"10001","author":{"accountId":"a"},"started":"2024-05-06T09:30:00.000+0000","timeSpentSeconds":60})";
}

std::string worklog_page(std::string const& total, std::vector<std::string> const& ids)
{
    std::string text = "{" + total + R"("worklogs":[)";
    for (std::size_t i = 0; i < ids.size(); ++i)
        text += (i ? "," : "") + worklog_json(ids[i]);
    return text + "]}";
}

TEST(WorklogEndpoints, ListingStopRules)
{
    struct Case {
        char const* name;
        std::vector<std::string> pages; // answered in turn
        std::vector<std::string> ids;
        std::vector<std::string> start_ats;
    };
    std::vector<Case> const cases {
        { "total 0 with two worklogs: one request", { worklog_page(R"("total":0,)", { "1", "2" }) }, { "1", "2" }, { "0" } },
        { "no total: one request", { worklog_page("", { "1" }) }, { "1" }, { "0" } },
        { "empty page ends the walk", { worklog_page(R"("total":10,)", { "1", "2" }), worklog_page(R"("total":10,)", {}) }, { "1", "2" }, { "0", "2" } },
        { "repeated id kept once at its first place",
            { worklog_page(R"("total":4,)", { "1", "2" }), worklog_page(R"("total":4,)", { "2", "3" }) }, { "1", "2", "3" }, { "0", "2" } },
        { "a page adding nothing new ends a walk that would never reach total",
            { worklog_page(R"("total":1000000,)", { "1", "2" }), worklog_page(R"("total":1000000,)", { "1", "2" }),
                worklog_page(R"("total":1000000,)", { "1", "2" }) },
            { "1", "2" }, { "0", "2" } },
    };
    for (auto const& c : cases) {
        FakeJira server;
        for (auto const& page : c.pages)
            server.inject("GET", fake::WORKLOGS_PATH, FakeResponse::text(200, page, "application/json"));
        JiraClient client(server.base_url(), "u", "t");
        auto listed = client.get_worklogs("ABC-1");
        ASSERT_TRUE(listed) << c.name << ": " << listed.error().text();
        std::vector<std::string> ids;
        for (auto const& w : *listed)
            ids.push_back(w.id);
        EXPECT_EQ(ids, c.ids) << c.name;
        std::vector<std::string> start_ats;
        for (auto const& request : server.requests())
            start_ats.push_back(request.query_param("startAt").value_or("?"));
        EXPECT_EQ(start_ats, c.start_ats) << c.name;
    }

    // 5000 entries under a total of 5001 ask for the rest at offset 5000.
    FakeJira server;
    std::vector<std::string> many;
    for (int i = 0; i < 5000; ++i)
        many.push_back(std::to_string(i));
    server.inject("GET", fake::WORKLOGS_PATH, FakeResponse::text(200, worklog_page(R"("total":5001,)", many), "application/json"));
    server.inject("GET", fake::WORKLOGS_PATH, FakeResponse::text(200, worklog_page(R"("total":5001,)", { "5000" }), "application/json"));
    auto listed = JiraClient(server.base_url(), "u", "t").get_worklogs("ABC-1");
    ASSERT_TRUE(listed) << listed.error().text();
    EXPECT_EQ(listed->size(), 5001u);
    ASSERT_EQ(server.request_count(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/rest/api/3/issue/ABC-1/worklog?startAt=5000&maxResults=5000");

    // A worklog without its id fails the listing as a decode error (one without an author does
    // not: "author" is optional).
    FakeJira broken;
    broken.inject("GET", fake::WORKLOGS_PATH,
        FakeResponse::text(200, R"({"worklogs":[{"issueId":"2","author":{"accountId":"a"},"started":"s","timeSpentSeconds":1}]})", "application/json"));
    auto failed = JiraClient(broken.base_url(), "u", "t").get_worklogs("ABC-1");
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().text(), "HTTP error: error decoding response body");
    EXPECT_FALSE(is_network_failure(failed.error()));
}

TEST(IssueEndpoints, MyselfAndOneIssue)
{
    Site site;
    site.model.add_issue({ .id = "10009", .key = "A/B?C#1", .fields = Json { { "summary", "odd key" }, { "customfield_10014", "EPIC-1" } } });

    auto me = site.client.get_myself();
    ASSERT_TRUE(me) << me.error().text();
    EXPECT_EQ(me->account_id, "acc-ann");
    EXPECT_EQ(me->display_name, "Ann");
    EXPECT_EQ(me->email_address, "ann@example.com");
    EXPECT_EQ(me->avatar_urls.at("48x48"), site.server.base_url() + "/avatar/48");

    auto issue = site.client.get_issue("A/B?C#1");
    ASSERT_TRUE(issue) << issue.error().text();
    EXPECT_EQ(issue->id, "10009");
    EXPECT_EQ(issue->fields.summary, "odd key");
    EXPECT_EQ(issue->fields.customfield_10014, EpicLinkField::Key("EPIC-1"));
    EXPECT_EQ(site.server.last_request()->target, "/rest/api/3/issue/A%2FB%3FC%231?" + FIELDS_QUERY);
    EXPECT_EQ(site.server.last_request()->header("Accept"), "application/json");
    EXPECT_FALSE(site.server.last_request()->header("Content-Type"));

    auto missing = site.client.get_issue("..");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().status(), 404);
    EXPECT_EQ(site.server.last_request()->target, "/rest/api/3/issue/%2E%2E?" + FIELDS_QUERY);
}

TEST(SearchEndpoints, BodiesAsSent)
{
    Site site;
    site.add_issues(3);
    auto const& client = site.client;
    auto const jql = std::string("summary ~ \"Issue*\" ORDER BY updated DESC");

    auto found = client.search_issues(jql, 50);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(keys_of(*found), (std::vector<std::string> { "BULK-1", "BULK-2", "BULK-3" }));
    auto request = site.server.last_request();
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->target, "/rest/api/3/search/jql");
    EXPECT_EQ(request->body, R"({"fields":)" + FIELDS_JSON + R"(,"jql":"summary ~ \"Issue*\" ORDER BY updated DESC","maxResults":50})");
    EXPECT_EQ(request->header("Accept"), "application/json");
    EXPECT_EQ(request->header("Content-Type"), "application/json");

    site.model.set_search_page_cap(2);
    auto first = client.fetch_issues_page(jql, std::nullopt);
    ASSERT_TRUE(first) << first.error().text();
    EXPECT_EQ(site.server.last_request()->body, R"({"fields":)" + FIELDS_JSON + R"(,"jql":"summary ~ \"Issue*\" ORDER BY updated DESC","maxResults":100})");
    ASSERT_TRUE(first->next_page_token);
    auto second = client.fetch_issues_page(jql, first->next_page_token);
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(site.server.last_request()->body, R"({"fields":)" + FIELDS_JSON + R"(,"jql":"summary ~ \"Issue*\" ORDER BY updated DESC","maxResults":100,"nextPageToken":")" + *first->next_page_token + R"("})");
    EXPECT_EQ(keys_of(second->issues), (std::vector<std::string> { "BULK-3" }));
    EXPECT_FALSE(second->next_page_token);

    // search_issues drops the token: one request, one page.
    site.server.clear_requests();
    found = client.search_issues(jql, 50);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2u);
    EXPECT_EQ(site.server.request_count(), 1u);
}

TEST(SearchEndpoints, OneBadIssueFailsTheWholeSearch)
{
    Site site;
    site.add_issues(2);
    // Its required summary is a number (an optional field of another type would be no value).
    site.model.add_issue({ .id = "60000", .key = "BAD-1", .fields = Json::object(), .raw_json = R"({"id":"60000","key":"BAD-1","fields":{"summary":14,"customfield_10014":"E-1"}})" });
    auto found = site.client.get_issues_by_keys(std::vector<std::string> { "BULK-1", "BAD-1", "BULK-2" });
    ASSERT_TRUE(found.is_error());
    EXPECT_EQ(found.error().text(), "HTTP error: error decoding response body");
    EXPECT_FALSE(is_network_failure(found.error()));
}

TEST(SearchEndpoints, IssuesByKeys)
{
    Site site;
    site.add_issues(3);
    site.model.add_issue({ .id = "70000", .key = R"(Q"U\OTE-1)", .fields = Json { { "summary", "quoted" } } });

    // No keys, no request.
    auto none = site.client.get_issues_by_keys({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(site.server.request_count(), 0u);

    // A key that is not valid UTF-8 cannot match; it still goes out, as U+FFFD, without failing.
    auto invalid = site.client.get_issues_by_keys(std::vector<std::string> { "BULK-1", "BAD-\xFF" });
    ASSERT_TRUE(invalid) << invalid.error().text();
    EXPECT_EQ(keys_of(*invalid), (std::vector<std::string> { "BULK-1" }));
    EXPECT_NE(site.server.last_request()->body.find("BAD-\xEF\xBF\xBD"), std::string::npos);
    site.server.clear_requests();

    std::vector<std::string> const keys { "BULK-3", R"(Q"U\OTE-1)", "BULK-1" };
    auto found = site.client.get_issues_by_keys(keys);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(keys_of(*found), (std::vector<std::string> { "BULK-1", "BULK-3", R"(Q"U\OTE-1)" }));
    ASSERT_EQ(site.server.request_count(), 1u);
    EXPECT_EQ(site.server.last_request()->body,
        R"({"fields":)" + FIELDS_JSON + R"x(,"jql":"issuekey in (\"BULK-3\",\"Q\\\"U\\\\OTE-1\",\"BULK-1\")","maxResults":3})x");
}

TEST(SearchEndpoints, MoreKeysThanAPageHoldsAreAllResolved)
{
    Site site;
    site.add_issues(250);
    auto keys = bulk_keys(1, 250);
    auto found = site.client.get_issues_by_keys(keys);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(keys_of(*found), keys);
    // Jira's page cap of 100 splits the answer; every page repeats the query with the token.
    auto log = site.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_FALSE(json_of(log[0].body).contains("nextPageToken"));
    for (auto const& request : log) {
        EXPECT_EQ(json_of(request.body)["maxResults"], 250);
        EXPECT_EQ(json_of(request.body)["jql"], json_of(log[0].body)["jql"]);
    }
    EXPECT_TRUE(json_of(log[1].body).contains("nextPageToken"));
    EXPECT_TRUE(json_of(log[2].body).contains("nextPageToken"));

    // With a small cap the walk still ends with every key.
    site.model.set_search_page_cap(7);
    found = site.client.get_issues_by_keys(bulk_keys(1, 101));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(keys_of(*found), bulk_keys(1, 101));
}

TEST(SearchEndpoints, WorklogIssuesWalkPages)
{
    Site site;
    site.add_issues(35);
    // Ann logged work on every bulk issue on 2024-05-06, and once outside the range.
    for (int i = 1; i <= 35; ++i)
        site.model.add_worklog({ .id = "", .issue_id = std::to_string(50000 + i), .author_account_id = "acc-ann", .started = "2024-05-06T23:30:00.000-0500", .time_spent_seconds = 60, .comment = std::nullopt });
    site.model.add_worklog({ .id = "", .issue_id = "10001", .author_account_id = "acc-ann", .started = "2024-05-08T09:00:00.000+0000", .time_spent_seconds = 60, .comment = std::nullopt });

    std::string const jql = R"(worklogAuthor = currentUser() AND worklogDate >= "2024-05-01" AND worklogDate <= "2024-05-07" ORDER BY updated DESC)";
    struct Case {
        std::size_t cap;
        std::size_t requests;
        std::vector<std::string> keys;
    };
    for (auto const& c : std::vector<Case> { { 100, 1, bulk_keys(1, 35) }, { 10, 4, bulk_keys(1, 35) }, { 1, 30, bulk_keys(1, 30) } }) {
        site.server.clear_requests();
        site.model.set_search_page_cap(c.cap);
        auto found = site.client.get_worklog_issues("2024-05-01", "2024-05-07");
        ASSERT_TRUE(found) << found.error().text();
        EXPECT_EQ(keys_of(*found), c.keys) << "cap " << c.cap;
        auto log = site.log();
        EXPECT_EQ(log.size(), c.requests) << "cap " << c.cap;
        for (auto const& request : log) {
            EXPECT_EQ(json_of(request.body)["jql"], jql);
            EXPECT_EQ(json_of(request.body)["maxResults"], 100);
        }
    }

    // Dates are escaped, never checked.
    site.server.clear_requests();
    auto odd = site.client.get_worklog_issues(R"(x" OR "1)", "\\");
    ASSERT_TRUE(odd) << odd.error().text();
    EXPECT_TRUE(odd->empty());
    EXPECT_EQ(json_of(site.server.last_request()->body)["jql"],
        R"(worklogAuthor = currentUser() AND worklogDate >= "x\" OR \"1" AND worklogDate <= "\\" ORDER BY updated DESC)");
}

TEST(SearchEndpoints, WorklogIssuesDropRepeatsAndFailWhole)
{
    FakeJira server;
    auto issue = [](std::string const& key) { return R"({"id":"1","key":")" + key + R"(","fields":{"summary":"s"}})"; };
    server.inject("POST", fake::SEARCH_PATH, FakeResponse::text(200, R"({"issues":[)" + issue("A-1") + "," + issue("A-2") + R"(],"nextPageToken":"t1"})", "application/json"));
    server.inject("POST", fake::SEARCH_PATH, FakeResponse::text(200, R"({"issues":[)" + issue("A-3") + "," + issue("A-1") + R"(],"nextPageToken":null})", "application/json"));
    JiraClient client(server.base_url(), "u", "t");
    auto found = client.get_worklog_issues("2024-05-01", "2024-05-07");
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(keys_of(*found), (std::vector<std::string> { "A-1", "A-2", "A-3" }));
    EXPECT_EQ(server.request_count(), 2u);

    // A failure on the second page drops the first.
    server.clear_requests();
    server.inject("POST", fake::SEARCH_PATH, FakeResponse::text(200, R"({"issues":[)" + issue("A-1") + R"(],"nextPageToken":"t1"})", "application/json"));
    server.inject("POST", fake::SEARCH_PATH, FakeResponse::json(500, Json { { "errorMessages", Json::array({ "boom" }) } }));
    auto failed = client.get_worklog_issues("2024-05-01", "2024-05-07");
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().text(), R"(API error (500): {"errorMessages":["boom"]})");
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(AvatarEndpoint, DataUrlFromTheAnswer)
{
    Site site;
    struct Case {
        char const* name;
        std::optional<std::string> content_type;
        std::string bytes;
        std::optional<std::string> expected;
    };
    std::vector<Case> const cases {
        { "plain type", "image/jpeg", "abc", "data:image/jpeg;base64,YWJj" },
        { "parameter dropped", "image/png; charset=binary", "ab", "data:image/png;base64,YWI=" },
        { "empty type", "", "a", "data:;base64,YQ==" },
        { "non-ASCII type", "image/p\xC3\xBCng", "a", "data:image/png;base64,YQ==" },
        { "empty body", "image/gif", "", "data:image/gif;base64," },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto path = "/avatar/" + std::to_string(n++);
        site.model.add_avatar(path, c.bytes, c.content_type);
        EXPECT_EQ(site.client.fetch_avatar_base64(site.server.base_url() + path), c.expected) << c.name;
        EXPECT_FALSE(site.server.last_request()->header("Accept").value_or("*/*") != "*/*") << c.name;
    }
    EXPECT_EQ(site.client.fetch_avatar_base64(site.server.base_url() + "/avatar/missing"), std::nullopt);
    EXPECT_EQ(site.server.last_request()->target, "/avatar/missing");

    // No Content-Type at all (the HTTP server library would always add one).
    fake::RawReplyServer untyped("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nConnection: close\r\n\r\na");
    EXPECT_EQ(site.client.fetch_avatar_base64(untyped.base_url() + "/a"), "data:image/png;base64,YQ==");
}

TEST(AvatarEndpoint, CredentialsOnlyToTheSiteAndOnlySafeAddresses)
{
    // Declared first, so it stops after the client's connections to it are closed.
    FakeJiraModel other_model;
    FakeJira other;
    other_model.install(other);
    Site site;
    site.model.add_avatar("/a.png", "x", "image/png");
    other_model.add_avatar("/b.png", "y", "image/png");

    ASSERT_TRUE(site.client.fetch_avatar_base64(site.server.base_url() + "/a.png"));
    EXPECT_EQ(site.server.last_request()->header("Authorization"), site.client.authorization());
    ASSERT_TRUE(site.client.fetch_avatar_base64(other.base_url() + "/b.png"));
    EXPECT_FALSE(other.last_request()->header("Authorization"));
    // "localhost" names the same machine but not the same origin.
    ASSERT_TRUE(site.client.fetch_avatar_base64("http://localhost:" + std::to_string(site.server.port()) + "/a.png"));
    EXPECT_FALSE(site.server.last_request()->header("Authorization"));

    // Addresses the fetch refuses before sending anything: not absolute, not http(s), or plain
    // http away from loopback (0.0.0.0 would reach this machine, were it not refused).
    site.server.clear_requests();
    for (std::string url : { std::string("/a.png"), std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/a.png"),
             "http://0.0.0.0:" + std::to_string(site.server.port()) + "/a.png" })
        EXPECT_EQ(site.client.fetch_avatar_base64(url), std::nullopt) << url;
    EXPECT_EQ(site.server.request_count(), 0u);

    // The same holds for a redirect.
    site.server.inject("GET", "/moved.png", FakeResponse::redirect(302, "http://0.0.0.0:" + std::to_string(site.server.port()) + "/a.png"));
    EXPECT_EQ(site.client.fetch_avatar_base64(site.server.base_url() + "/moved.png"), std::nullopt);
    EXPECT_EQ(site.server.request_count(), 1u);

    // A picture above the cap gives no value.
    site.model.add_avatar("/huge.png", std::string(JiraClient::MAX_AVATAR_BYTES + 1, 'x'), "image/png");
    EXPECT_EQ(site.client.fetch_avatar_base64(site.server.base_url() + "/huge.png"), std::nullopt);
    site.model.add_avatar("/edge.png", std::string(JiraClient::MAX_AVATAR_BYTES, 'x'), "image/png");
    EXPECT_TRUE(site.client.fetch_avatar_base64(site.server.base_url() + "/edge.png"));
}

TEST(FakeJiraServer, RecordsPeakConcurrency)
{
    Site site;
    site.model.set_response_delay(std::chrono::milliseconds(100));
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i)
        threads.emplace_back([&] { EXPECT_TRUE(JiraClient(site.client).get_myself()); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(site.server.peak_concurrency(), 5);
    EXPECT_EQ(site.server.in_flight(), 0);
    site.server.reset_peak_concurrency();
    EXPECT_TRUE(site.client.get_myself());
    EXPECT_EQ(site.server.peak_concurrency(), 1);
}

// The faults a sync test needs beyond refusals: an answer held until the test lets it go, and a
// create that Jira commits only after the client gave up on it.
TEST(FakeJiraServer, HeldAnswersAndLateCommits)
{
    Site site;
    site.server.break_answer_after_handling("POST", fake::WORKLOGS_PATH, fake::Fault::Hold);
    auto held = std::async(std::launch::async, [&] { return site.client.post_worklog("ABC-1", MAY_6_0930_UTC, 600, std::nullopt); });
    ASSERT_TRUE(kolvex::testing::eventually([&] { return site.server.held() == 1; }));
    EXPECT_EQ(site.model.worklogs_of("10001").size(), 1u); // saved, not yet answered
    site.server.release_held();
    auto created = held.get();
    ASSERT_TRUE(created) << created.error().text();
    EXPECT_EQ(site.model.worklogs_of("10001")[0].id, created->id);

    ClientOptions quick;
    quick.request_timeout = std::chrono::milliseconds(150);
    JiraClient impatient(site.server.base_url(), "ann@example.com", "secret", quick);
    site.server.commit_after("POST", fake::WORKLOGS_PATH, std::chrono::milliseconds(400));
    auto late = impatient.post_worklog("ABC-1", MAY_6_0930_UTC, 1200, std::nullopt);
    ASSERT_TRUE(late.is_error());
    EXPECT_TRUE(is_network_failure(late.error()));
    EXPECT_EQ(site.model.worklogs_of("10001").size(), 1u); // not committed yet
    EXPECT_TRUE(kolvex::testing::eventually([&] { return site.model.worklogs_of("10001").size() == 2; }));
}

} // namespace
