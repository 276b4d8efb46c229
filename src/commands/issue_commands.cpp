// The issue search and list commands. Jira is the first source where one is used; the issue cache
// is the fallback of every Jira read and the only source of the cache-only lists. None of these
// commands writes the cache, queues anything or changes the online state: a failed Jira call only
// makes a command answer from the cache.

#include "commands/command_table.hpp"
#include "commands/issue_dto.hpp"
#include "commands/jira_client.hpp"
#include "commands/search_terms.hpp"
#include "jira/config.hpp"
#include "jira/records.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace kolvex::commands {

namespace {

constexpr std::uint32_t DEFAULT_RECENT_LIMIT = 5;
constexpr std::uint32_t SEARCH_LIMIT = 50;
constexpr std::uint32_t OPEN_ISSUES_LIMIT = 7;
constexpr std::string_view OPEN_ISSUES_JQL = "assignee = currentUser() AND statusCategory != Done ORDER BY updated DESC";

std::string const& store_not_open()
{
    static std::string const text = "the local store is not open";
    return text;
}

// One diagnostic line on standard error, written in one piece so that lines of concurrent tasks do
// not interleave. An error text may carry a multi-line answer body; it is folded onto the line.
void write_diagnostic(std::string_view prefix, std::string_view text)
{
    std::string line;
    line.reserve(prefix.size() + text.size() + 1);
    line.append(prefix);
    for (char c : text)
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The connection settings alone, for the commands that need only the e-mail address. Blocking:
// the secret store may ask the desktop keyring.
Result<jira::JiraConfig, std::string> load_config(AppContext& app)
{
    if (!app.secrets)
        return make_error(jira::JiraError::config("no secret store is available").text());
    auto config = jira::JiraConfig::load(*app.secrets);
    if (config.is_error())
        return make_error(config.error().text());
    return config.release_value();
}

asio::awaitable<Result<jira::JiraClient, std::string>> client_for(AppContext& app)
{
    co_return co_await offload(app.runtime, [&app] { return get_jira_client(app); });
}

std::vector<IssueDto> jql_issues_to_dtos(std::vector<jira::JqlIssue> const& issues)
{
    std::vector<IssueDto> dtos;
    dtos.reserve(issues.size());
    for (auto const& issue : issues)
        dtos.push_back(issue_dto_from_jql(issue));
    return dtos;
}

// The user's open issues from the cache: assigned to the account id, or, for rows without an
// assignee account, to the e-mail address.
CmdResult suggested_from_cache(AppContext& app, std::optional<std::string> const& account_id, std::string_view email)
{
    if (!app.db)
        return make_error(store_not_open());
    auto found = cache::get_suggested_issues(*app.db, account_id, email);
    if (found.is_error())
        return make_error(found.error().text());
    return to_json(cached_issues_to_dtos(found.value()));
}

// Whether a search failed on its key clause: a key-like term whose query Jira answered 400. The
// answer's wording is not compared: Jira writes it in the user's language.
bool is_refused_key_clause(std::string_view term, jira::JiraError const& error)
{
    return looks_like_issue_key(term) && error.is_api() && error.status() == 400;
}

// Jira's matches first (at most 50, Jira's order), then the cache's matches for the query as typed
// (at most 100, newest first) that Jira did not return. Without a usable connection, or when Jira
// fails, the cache's matches alone.
asio::awaitable<CmdResult> search_jira_issues(AppContext& app, Args args)
{
    auto query = args.req<std::string>("query");
    if (query.is_error())
        co_return make_error(query.error());
    auto term = sanitize_jql_term(*query);
    if (term.empty())
        co_return Json::array();

    std::vector<IssueDto> results;
    auto client = co_await client_for(app);
    if (client.has_value()) {
        // A named local, not an init-capture: g++ 12 destroys temporaries of a co_await's operands
        // twice.
        auto const jql = issue_search_jql(term);
        auto found = co_await offload(app.runtime, [&client, &jql] { return client.value().search_issues(jql, SEARCH_LIMIT); });
        if (found.is_error() && is_refused_key_clause(term, found.error())) {
            // Jira fails the whole query when the key clause names an issue that does not exist
            // ("An issue with key 'X' does not exist for field 'key'"), which a mistyped key does:
            // the summary matches are asked for alone.
            auto const summary_jql = issue_summary_search_jql(term);
            found = co_await offload(app.runtime,
                [&client, &summary_jql] { return client.value().search_issues(summary_jql, SEARCH_LIMIT); });
        }
        if (found.has_value())
            results = jql_issues_to_dtos(found.value());
        else
            write_diagnostic("[whisper] Jira search failed, falling back to cache: ", found.error().text());
    }

    if (!app.db)
        co_return to_json(results);
    auto cached = cache::get_issues_matching(*app.db, *query);
    if (cached.is_error())
        co_return to_json(results);
    std::unordered_set<std::string> from_jira;
    for (auto const& issue : results)
        from_jira.insert(issue.issue_key);
    for (auto const& row : cached.value()) {
        if (!from_jira.contains(row.issue_key))
            results.push_back(issue_dto_from_cached(row));
    }
    co_return to_json(results);
}

asio::awaitable<CmdResult> get_my_open_issues(AppContext& app, Args)
{
    auto client = co_await client_for(app);
    if (client.has_value()) {
        auto found = co_await offload(app.runtime, [&client] {
            return client.value().search_issues(OPEN_ISSUES_JQL, OPEN_ISSUES_LIMIT);
        });
        if (found.has_value())
            co_return to_json(jql_issues_to_dtos(found.value()));
        write_diagnostic("[whisper] Jira assigned-issues fetch failed, falling back to cache: ", found.error().text());
    }
    auto config = co_await offload(app.runtime, [&app] { return load_config(app); });
    if (config.is_error())
        co_return make_error(config.error());
    co_return suggested_from_cache(app, app.account_id.get(), config.value().email);
}

// Cache only; Jira is asked at most for the current account id, when none is known yet.
asio::awaitable<CmdResult> get_suggested_issues(AppContext& app, Args)
{
    auto config = co_await offload(app.runtime, [&app] { return load_config(app); });
    if (config.is_error())
        co_return make_error(config.error());
    auto account_id = app.account_id.get();
    if (!account_id) {
        auto client = co_await client_for(app);
        if (client.is_error())
            co_return make_error(client.error());
        auto me = co_await offload(app.runtime, [&client] { return client.value().get_myself(); });
        if (me.has_value()) {
            account_id = me.value().account_id;
            app.account_id.set(account_id);
        }
    }
    co_return suggested_from_cache(app, account_id, config.value().email);
}

// The id from the cache when it holds one, else from Jira; null when Jira cannot say.
asio::awaitable<CmdResult> resolve_issue_id_by_key(AppContext& app, Args args)
{
    auto key = args.req<std::string>("issueKey");
    if (key.is_error())
        co_return make_error(key.error());
    if (app.db) {
        auto cached = cache::get_issue_by_key(*app.db, *key);
        if (cached.has_value() && cached.value() && !cached.value()->issue_id.empty())
            co_return Json(cached.value()->issue_id);
    }
    auto client = co_await client_for(app);
    if (client.is_error())
        co_return make_error(client.error());
    auto issue = co_await offload(app.runtime, [&client, &key] { return client.value().get_issue(*key); });
    if (issue.is_error()) {
        write_diagnostic("[resolve_issue_id_by_key] Jira fetch failed: ", issue.error().text());
        co_return Json(nullptr);
    }
    co_return Json(issue.value().id);
}

CmdResult search_issues_cache(AppContext& app, Args& args)
{
    auto query = TRY(args.req<std::string>("query"));
    if (!app.db)
        return make_error(store_not_open());
    auto found = cache::get_issues_matching(*app.db, query);
    if (found.is_error())
        return make_error(found.error().text());
    return to_json(cached_issues_to_dtos(found.value()));
}

// The recent entry names the issue; the cached row, when there is one, adds the rest.
CmdResult get_recent_issues(AppContext& app, Args& args)
{
    auto limit = TRY(args.opt<std::uint32_t>("limit"));
    if (!app.db)
        return make_error(store_not_open());
    std::uint32_t count = limit ? std::max<std::uint32_t>(*limit, 1) : DEFAULT_RECENT_LIMIT;
    auto recent = cache::get_recent_tickets(*app.db, count);
    if (recent.is_error())
        return make_error(recent.error().text());
    std::vector<IssueDto> issues;
    issues.reserve(recent.value().size());
    for (auto const& ticket : recent.value())
        issues.push_back(issue_dto_over_cache(*app.db, ticket.issue_key, ticket.issue_id, ticket.summary));
    return to_json(issues);
}

} // namespace

} // namespace kolvex::commands

KOLVEX_REGISTER_COMMANDS(issue_commands, [](kolvex::commands::CommandTable& table) {
    table.add_task("search_jira_issues", kolvex::commands::search_jira_issues);
    table.add_task("get_my_open_issues", kolvex::commands::get_my_open_issues);
    table.add_task("get_suggested_issues", kolvex::commands::get_suggested_issues);
    table.add_task("resolve_issue_id_by_key", kolvex::commands::resolve_issue_id_by_key);
    table.add_sync("search_issues_cache", kolvex::commands::search_issues_cache);
    table.add_sync("get_recent_issues", kolvex::commands::get_recent_issues);
})
