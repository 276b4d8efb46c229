// The fake Jira's model on its own, without HTTP: the behaviour other suites rely on when they use
// the fake as Jira (credentials, JQL templates, paging, write validation, faults, concurrency).

#include "fakes/jira/model.hpp"

#include <gtest/gtest.h>

namespace kolvex::fake {
namespace {

// "ann@example.com:secret" in base64.
constexpr char const* ANN_AUTH = "Basic YW5uQGV4YW1wbGUuY29tOnNlY3JldA==";

std::unique_ptr<FakeJiraModel> make_model_ptr(int64_t now_ms = 1'700'000'000'000)
{
    auto model = std::make_unique<FakeJiraModel>([now_ms] { return now_ms; });
    EXPECT_TRUE(model->load_seed(Json::parse(R"({
        "users": [{"accountId": "acc-ann", "displayName": "Ann", "emailAddress": "ann@example.com", "apiToken": "secret"},
                  {"accountId": "acc-bob", "displayName": "Bob", "emailAddress": "bob@example.com", "apiToken": "other"}],
        "issues": [
            {"id": "10001", "key": "ABC-1", "updatedMs": 1699990000000,
             "fields": {"summary": "Fix login page", "status": {"statusCategory": {"key": "indeterminate"}},
                        "assignee": {"accountId": "acc-ann"}}},
            {"id": "10002", "key": "ABC-2", "updatedMs": 1699999000000,
             "fields": {"summary": "Write docs", "status": {"statusCategory": {"key": "done"}},
                        "assignee": {"accountId": "acc-ann"}}},
            {"id": "10003", "key": "A\"B-3", "updatedMs": 1000,
             "fields": {"summary": "Old and done", "status": {"statusCategory": {"key": "done"}}}}
        ],
        "worklogs": [
            {"id": "30001", "issue": "ABC-1", "author": "acc-ann", "started": "2024-05-06T09:30:00.000+0200", "timeSpentSeconds": 600},
            {"issue": "ABC-2", "author": "acc-bob", "started": "2024-05-06T10:00:00.000+0000", "timeSpentSeconds": 60},
            {"issue": "10003", "author": "acc-ann", "started": "2024-05-09T10:00:00.000-0500", "timeSpentSeconds": 60, "commentText": "x"}
        ]
    })")));
    return model;
}

FakeRequest request(std::string method, std::string target, std::string body = "", char const* auth = ANN_AUTH)
{
    FakeRequest r;
    r.method = std::move(method);
    r.target = std::move(target);
    auto question = r.target.find('?');
    r.raw_path = r.target.substr(0, question);
    if (question != std::string::npos)
        r.raw_query = r.target.substr(question + 1);
    if (auth)
        r.headers.emplace_back("Authorization", auth);
    r.body = std::move(body);
    return r;
}

std::vector<std::string> keys_of(FakeResponse const& response)
{
    std::vector<std::string> keys;
    auto const body = Json::parse(response.body);
    for (auto const& issue : body.at("issues"))
        keys.push_back(issue["key"].get<std::string>());
    return keys;
}

FakeResponse search(FakeJiraModel& model, std::string const& jql, int max = 100)
{
    Json body { { "fields", Json::array({ "summary" }) }, { "jql", jql }, { "maxResults", max } };
    return *model.handle(request("POST", "/rest/api/3/search/jql", body.dump()));
}

TEST(FakeJiraModel, Credentials)
{
    auto model_ptr = make_model_ptr();
    auto& model = *model_ptr;
    struct Case {
        char const* auth;
        int status;
    };
    for (auto [auth, status] : std::initializer_list<Case> { { ANN_AUTH, 200 }, { nullptr, 401 },
             { "Basic YW5uQGV4YW1wbGUuY29tOndyb25n", 401 }, // ann@example.com:wrong
             { "Bearer secret", 401 }, { "Basic !!!", 401 } }) {
        auto response = model.handle(request("GET", "/rest/api/3/myself", "", auth));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, status) << (auth ? auth : "(none)");
    }
    auto me = Json::parse(model.handle(request("GET", "/rest/api/3/myself"))->body);
    EXPECT_EQ(me["accountId"], "acc-ann");
    // Not a route of the model: left to the server.
    EXPECT_FALSE(model.handle(request("GET", "/rest/api/2/myself")));
}

// Basic credentials that fail are served as an anonymous user, as Jira Cloud does, with the login
// failure only in "X-Seraph-LoginReason"; after too many, the login is locked behind a CAPTCHA.
TEST(FakeJiraModel, FailedLoginsAreServedAsAnonymous)
{
    auto model_ptr = make_model_ptr();
    auto& model = *model_ptr;
    constexpr char const* WRONG = "Basic YW5uQGV4YW1wbGUuY29tOndyb25n"; // ann@example.com:wrong
    auto login_reason = [](FakeResponse const& response) -> std::optional<std::string> {
        for (auto const& [name, value] : response.headers)
            if (name == "X-Seraph-LoginReason")
                return value;
        return std::nullopt;
    };
    struct Case {
        std::string method, target, body;
        int status;
    };
    std::string const search_body = R"({"jql":"worklogAuthor = currentUser() AND worklogDate >= \"2024-05-01\" AND worklogDate <= \"2024-05-31\" ORDER BY updated DESC"})";
    for (auto const& c : std::vector<Case> { { "POST", "/rest/api/3/search/jql", search_body, 200 },
             { "GET", "/rest/api/3/issue/ABC-1/worklog", "", 404 }, { "GET", "/rest/api/3/issue/ABC-1", "", 404 },
             { "DELETE", "/rest/api/3/issue/ABC-1/worklog/30001", "", 404 }, { "GET", "/rest/api/3/myself", "", 401 } }) {
        auto answer = model.handle(request(c.method, c.target, c.body, WRONG));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << c.target;
        EXPECT_EQ(login_reason(*answer), "AUTHENTICATED_FAILED") << c.target;
        if (c.status == 200) {
            EXPECT_TRUE(keys_of(*answer).empty());
        }
    }
    EXPECT_TRUE(model.worklog("30001")) << "nothing changed";
    // The right token still works, and no Authorization at all is a plain 401.
    EXPECT_EQ(model.handle(request("GET", "/rest/api/3/myself"))->status, 200);
    auto none = model.handle(request("GET", "/rest/api/3/myself", "", nullptr));
    EXPECT_EQ(none->status, 401);
    EXPECT_EQ(login_reason(*none), std::nullopt);

    model.set_captcha_after_failed_logins(5);
    auto locked = model.handle(request("GET", "/rest/api/3/myself"));
    EXPECT_EQ(locked->status, 403) << "five failed logins so far";
    EXPECT_EQ(login_reason(*locked), "AUTHENTICATION_DENIED");
    auto other = model.handle(request("GET", "/rest/api/3/myself", "", "Basic Ym9iQGV4YW1wbGUuY29tOm90aGVy")); // bob
    EXPECT_EQ(other->status, 200) << "another login is not locked";
    model.set_captcha_after_failed_logins(0);
    EXPECT_EQ(model.handle(request("GET", "/rest/api/3/myself"))->status, 200);
}

TEST(FakeJiraModel, JqlTemplates)
{
    auto model_ptr = make_model_ptr();
    auto& model = *model_ptr;
    struct Case {
        std::string jql;
        std::vector<std::string> keys;
    };
    std::vector<Case> const cases {
        { R"(issuekey in ("ABC-2","A\"B-3","ABC-1","NOPE-1"))", { "ABC-1", "ABC-2", "A\"B-3" } },
        { R"(worklogAuthor = currentUser() AND worklogDate >= "2024-05-06" AND worklogDate <= "2024-05-09" ORDER BY updated DESC)", { "ABC-1", "A\"B-3" } },
        { R"(worklogAuthor = currentUser() AND worklogDate >= "2024-05-07" AND worklogDate <= "2024-05-08" ORDER BY updated DESC)", {} },
        { R"((key = "abc-2" OR summary ~ "login*") ORDER BY updated DESC)", { "ABC-2", "ABC-1" } },
        { R"(summary ~ "DOC*" ORDER BY updated DESC)", { "ABC-2" } },
        { "assignee = currentUser() AND statusCategory != Done ORDER BY updated DESC", { "ABC-1" } },
        { R"(NOT (statusCategory = "Done" AND updated < "-14d") ORDER BY updated DESC)", { "ABC-2", "ABC-1" } },
    };
    for (auto const& c : cases) {
        auto response = search(model, c.jql);
        ASSERT_EQ(response.status, 200) << c.jql << "\n"
                                        << response.body;
        EXPECT_EQ(keys_of(response), c.keys) << c.jql;
    }
    for (auto const* jql : { "project = ABC", R"(issuekey in ("ABC-1" ,"ABC-2"))", R"(summary ~ "login" ORDER BY updated DESC)", "" })
        EXPECT_EQ(search(model, jql).status, 400) << jql;

    model.set_unknown_keys_fail(true);
    EXPECT_EQ(search(model, R"(issuekey in ("ABC-1","NOPE-1"))").status, 400);
}

TEST(FakeJiraModel, SearchPagesWithCapAndTokens)
{
    auto model_ptr = make_model_ptr();
    auto& model = *model_ptr;
    model.set_search_page_cap(1);
    auto const jql = R"(issuekey in ("ABC-1","ABC-2","A\"B-3"))";
    std::vector<std::string> walked;
    std::optional<std::string> token;
    int pages = 0;
    do {
        Json body { { "jql", jql }, { "maxResults", 100 } };
        if (token)
            body["nextPageToken"] = *token;
        auto response = *model.handle(request("POST", "/rest/api/3/search/jql", body.dump()));
        ASSERT_EQ(response.status, 200) << response.body;
        auto json = Json::parse(response.body);
        for (auto const& k : keys_of(response))
            walked.push_back(k);
        token = json.contains("nextPageToken") ? std::optional(json["nextPageToken"].get<std::string>()) : std::nullopt;
        EXPECT_EQ(json["isLast"].get<bool>(), !token);
        ++pages;
    } while (token && pages < 10);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(walked, (std::vector<std::string> { "ABC-1", "ABC-2", "A\"B-3" }));

    // A token belongs to its query.
    auto first = Json::parse(search(model, jql).body);
    Json other { { "jql", R"(issuekey in ("ABC-1"))" }, { "nextPageToken", first["nextPageToken"] } };
    EXPECT_EQ(model.handle(request("POST", "/rest/api/3/search/jql", other.dump()))->status, 400);
}

TEST(FakeJiraModel, RequestedFieldsOnly)
{
    auto model_ptr = make_model_ptr();
    auto& model = *model_ptr;
    auto response = model.handle(request("GET", "/rest/api/3/issue/abc-1?fields=summary,priority"));
    ASSERT_EQ(response->status, 200);
    auto issue = Json::parse(response->body);
    EXPECT_EQ(issue["key"], "ABC-1");
    EXPECT_EQ(issue["fields"].dump(), R"({"summary":"Fix login page","priority":null})");
    // A key with a quote, sent as one encoded segment.
    EXPECT_EQ(model.handle(request("GET", "/rest/api/3/issue/A%22B-3"))->status, 200);
    EXPECT_EQ(model.handle(request("GET", "/rest/api/3/issue/ABC-1%2Fworklog"))->status, 404);
}

TEST(FakeJiraModel, WorklogWritesAreValidated)
{
    auto model_ptr = make_model_ptr();
    auto& model = *model_ptr;
    struct Case {
        std::string method, target, body;
        int status;
    };
    std::vector<Case> const cases {
        { "POST", "/rest/api/3/issue/10001/worklog", R"({"started":"2024-05-06T09:30:00.000+0000","timeSpentSeconds":0})", 400 },
        { "POST", "/rest/api/3/issue/10001/worklog", R"({"started":"2024-05-06 09:30","timeSpentSeconds":60})", 400 },
        { "POST", "/rest/api/3/issue/10001/worklog", R"({"timeSpentSeconds":60})", 400 },
        { "POST", "/rest/api/3/issue/10001/worklog", R"({"started":"2024-05-06T09:30:00.000+0000","timeSpentSeconds":60,"comment":"text"})", 400 },
        { "POST", "/rest/api/3/issue/99999/worklog", R"({"started":"2024-05-06T09:30:00.000+0000","timeSpentSeconds":60})", 404 },
        { "PUT", "/rest/api/3/issue/10001/worklog/30001", R"({"timeSpentSeconds":0})", 400 },
        { "PUT", "/rest/api/3/issue/10002/worklog/30001", R"({"timeSpentSeconds":60})", 404 },
        { "DELETE", "/rest/api/3/issue/10001/worklog/39999", "", 404 },
        { "POST", "/rest/api/3/issue/ABC-1/worklog", R"({"started":"2024-05-06T09:30:00.000-0130","timeSpentSeconds":60})", 201 },
        { "PUT", "/rest/api/3/issue/ABC-1/worklog/30001", R"({"timeSpentSeconds":120})", 200 },
        { "DELETE", "/rest/api/3/issue/10001/worklog/30001", "", 204 },
        { "DELETE", "/rest/api/3/issue/10001/worklog/30001", "", 404 },
    };
    for (auto const& c : cases) {
        auto response = model.handle(request(c.method, c.target, c.body));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status) << c.method << " " << c.target << " " << c.body << "\n"
                                              << response->body;
    }
    auto worklogs = model.worklogs_of("10001");
    ASSERT_EQ(worklogs.size(), 1u);
    EXPECT_EQ(worklogs[0].started, "2024-05-06T09:30:00.000-0130");
    EXPECT_EQ(worklogs[0].author_account_id, "acc-ann");
}

} // namespace
} // namespace kolvex::fake
