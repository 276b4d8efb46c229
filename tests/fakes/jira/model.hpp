#pragma once
// The fake Jira's state: users, issues and worklogs, and the REST routes the program uses on them,
// installed on a FakeJira server (fake_jira.hpp), which logs every request and injects faults.
//
// It behaves as the program expects Jira Cloud to:
//   - every REST route needs "Authorization: Basic base64(email:token)" of a known user; that user
//     is "currentUser()" of the JQL and the author of the worklogs it writes. Without Basic
//     credentials the answer is 401. Basic credentials that fail (a revoked or expired token) are
//     served as an anonymous user with "X-Seraph-LoginReason: AUTHENTICATED_FAILED": a search
//     answers 200 with no issues, an issue or its worklogs 404, "myself" 401. With
//     `set_captcha_after_failed_logins`, a login that failed that often is then refused with 403
//     and "X-Seraph-LoginReason: AUTHENTICATION_DENIED", whatever its token;
//   - issues are found by key (any letter case) or id, worklogs by id within their issue; an
//     unknown one gives 404 with Jira's error body;
//   - a worklog create or update with a duration of 0 gives 400;
//   - with time tracking off, every worklog route answers 404; an issue hidden from the users
//     answers 404 on every route and is left out of searches (Jira's answers to both are the same
//     404s as for an issue or worklog that does not exist);
//   - searches understand only the JQL texts the program sends, matched by fixed templates; any
//     other JQL gives 400, as a real site does with a query it cannot parse. "worklogDate" compares
//     the day written in a worklog's own "started" text (its offset's day, as Jira shows it to a
//     user in that zone); "summary ~" matches the term anywhere in the summary, in any letter case;
//     "key = ..." naming an issue that does not exist fails the whole search with 400;
//   - searches and worklog lists are paged, with a settable page cap, so walks can be tested with
//     small data; search pages carry an opaque "nextPageToken" tied to their query;
//   - avatar pictures are served from any registered path, without needing credentials.
// Faults come from the server: `inject` a `rate_limited` answer for 429 with "Retry-After", or
// `break_answer_after_handling` on WORKLOGS_PATH for a create that Jira saved but whose answer
// never arrived.

#include "common/json.hpp"
#include "common/result.hpp"

#include "fakes/jira/fake_jira.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kolvex::fake {

struct FakeUser {
    std::string account_id;
    std::string display_name;
    std::optional<std::string> email_address; // shown in answers; the login e-mail is `login_email`
    std::string login_email;
    std::string api_token;
    Json avatar_urls = Json::object();
    std::optional<std::string> raw_json {}; // served verbatim by /myself instead of the built record
};

struct FakeIssue {
    std::string id;
    std::string key;
    Json fields = Json::object(); // as served: "summary", "status", ... (see the seed format)
    int64_t updated_ms = 0; // orders "ORDER BY updated DESC" and "updated < -14d"
    std::optional<std::string> raw_json {}; // served verbatim in place of the built record
};

struct FakeWorklog {
    std::string id;
    std::string issue_id;
    std::string author_account_id; // empty: served without "author", as Jira may
    std::string started; // Jira date-time text, kept as sent
    uint64_t time_spent_seconds = 0;
    std::optional<Json> comment {};
};

// Raw-path patterns of the model's routes, for the server's fault injection.
inline constexpr char const* MYSELF_PATH = "/rest/api/3/myself";
inline constexpr char const* SEARCH_PATH = "/rest/api/3/search/jql";
inline constexpr char const* ISSUE_PATH = "/rest/api/3/issue/[^/]+";
inline constexpr char const* WORKLOGS_PATH = "/rest/api/3/issue/[^/]+/worklog";
inline constexpr char const* WORKLOG_PATH = "/rest/api/3/issue/[^/]+/worklog/[^/]+";

// Jira's answer when its rate limit is hit.
FakeResponse rate_limited(int retry_after_seconds);

class FakeJiraModel {
public:
    explicit FakeJiraModel(std::function<int64_t()> now_ms = {});

    // Seeding and inspection (thread-safe).
    void add_user(FakeUser user);
    void add_issue(FakeIssue issue);
    // Adds a worklog to an existing issue; gives its id (a new one when `worklog.id` is empty).
    std::string add_worklog(FakeWorklog worklog);
    void add_avatar(std::string path, std::string bytes, std::optional<std::string> content_type);
    // Loads a seed document (its format is described in tests/fakes/jira_server/main.cpp).
    Result<void, std::string> load_seed(Json const& seed);

    std::vector<FakeWorklog> worklogs_of(std::string const& issue_id) const;
    std::vector<FakeWorklog> all_worklogs() const;
    std::optional<FakeWorklog> worklog(std::string const& worklog_id) const;
    std::optional<FakeIssue> issue(std::string const& key_or_id) const;

    // Knobs.
    void set_search_page_cap(std::size_t cap);
    void set_worklog_page_cap(std::size_t cap);
    // When on, `issuekey in (...)` naming an unknown key gives 400, as Jira does.
    void set_unknown_keys_fail(bool on);
    // Time tracking switched off on the site: every worklog route answers 404, as Jira does.
    void set_time_tracking(bool on);
    // The issue (key or id) is one the users may not see: every route naming it answers 404, and
    // searches leave it out.
    void set_issue_hidden(std::string const& key_or_id, bool hidden);
    // After this many failed logins of one e-mail, its requests are refused behind a CAPTCHA (403);
    // 0 (the default): never.
    void set_captcha_after_failed_logins(int failures);
    // Every answer of the model waits this long before it is sent.
    void set_response_delay(std::chrono::milliseconds delay);

    // Registers the model's routes on `server` (and its fallback, which serves the avatars).
    // The model must outlive the server's use of it.
    void install(FakeJira& server);

    // Answers one request; no value when the target is none of the model's routes.
    std::optional<FakeResponse> handle(FakeRequest const& request);

private:
    struct Avatar {
        std::string bytes;
        std::optional<std::string> content_type;
    };
    struct SearchCursor {
        std::string jql;
        std::size_t offset;
    };
    enum class Route { Myself,
        GetIssue,
        Search,
        ListWorklogs,
        CreateWorklog,
        UpdateWorklog,
        DeleteWorklog,
        Avatar };
    struct Routed {
        Route route;
        std::vector<std::string> segments; // decoded path segments
    };

    std::optional<Routed> route_of(FakeRequest const& request) const;
    FakeResponse answer(Routed const& routed, FakeRequest const& request);
    FakeResponse dispatch(Routed const& routed, FakeRequest const& request, FakeUser const& user);
    FakeUser const* authenticate(FakeRequest const& request) const;
    // The e-mail and token of a Basic "Authorization", when it has that form.
    static std::optional<std::pair<std::string, std::string>> basic_login(FakeRequest const& request);
    // The answer an anonymous user gets on a private site.
    FakeResponse anonymous(Routed const& routed) const;

    FakeResponse myself(FakeUser const& user) const;
    FakeResponse get_issue(std::string const& key, FakeRequest const& request) const;
    FakeResponse search(FakeRequest const& request, FakeUser const& user);
    FakeResponse list_worklogs(std::string const& issue, FakeRequest const& request) const;
    FakeResponse create_worklog(std::string const& issue, FakeRequest const& request, FakeUser const& user);
    FakeResponse update_worklog(std::string const& issue, std::string const& worklog_id, FakeRequest const& request);
    FakeResponse delete_worklog(std::string const& issue, std::string const& worklog_id);

    FakeIssue const* find_issue(std::string const& key_or_id) const;
    FakeIssue* find_issue(std::string const& key_or_id);
    // The issue, unless it is hidden from the users.
    FakeIssue const* find_visible_issue(std::string const& key_or_id) const;
    std::vector<FakeWorklog>::iterator find_worklog(FakeIssue const& issue, std::string const& worklog_id);
    std::string issue_text(FakeIssue const& issue, std::optional<std::vector<std::string>> const& fields) const;
    Json worklog_json(FakeWorklog const& worklog, std::string const& host) const;
    std::string display_name_of(std::string const& account_id) const;

    std::function<int64_t()> m_now_ms;
    mutable std::mutex m_mutex;
    std::vector<FakeUser> m_users;
    std::vector<FakeIssue> m_issues; // in creation order
    std::vector<FakeWorklog> m_worklogs;
    std::map<std::string, Avatar> m_avatars;
    std::map<std::string, SearchCursor> m_cursors;
    uint64_t m_next_worklog_id = 20000;
    uint64_t m_next_token = 1;
    std::size_t m_search_page_cap = 100;
    std::size_t m_worklog_page_cap = 5000;
    bool m_unknown_keys_fail = false;
    int m_captcha_after = 0;
    bool m_time_tracking = true;
    std::set<std::string> m_hidden_issues; // by id
    std::map<std::string, int> m_failed_logins; // by login e-mail
    std::chrono::milliseconds m_delay { 0 };
};

} // namespace kolvex::fake
