#include "commands/worklog_issues.hpp"

#include "cache/issues.hpp"
#include "cache/worklogs.hpp"
#include "commands/command_table.hpp"
#include "commands/epic_rules.hpp"
#include "commands/jira_client.hpp"
#include "commands/refresh_cache.hpp"
#include "jira/client.hpp"
#include "jira/formats.hpp"
#include "jira/records.hpp"
#include "sync/connectivity.hpp"

#include <cstdio>
#include <unordered_set>

namespace kolvex::commands {

void write_diagnostic_line(std::string_view line)
{
    std::string whole(line);
    whole += '\n';
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

void follow_jira_failure(AppContext& app, jira::JiraError const& error)
{
    if (jira::is_network_failure(error))
        sync::set_online(app, false);
    else if (error.is_api())
        sync::set_online(app, true);
}

Json to_json(WorklogIssuesResult const& result)
{
    // Room for every key first: the ordered map's storage copies its elements when it grows.
    Json object(Json::value_t::object);
    auto& fields = object.get_ref<Json::object_t&>();
    fields.reserve(3);
    fields.emplace_back("issues", to_json(result.issues));
    fields.emplace_back("fromCache", result.from_cache);
    fields.emplace_back("offlineUncached", result.offline_uncached);
    return object;
}

bool is_day_text(std::string_view text)
{
    // parse_day reads the calendar day; the shape check keeps out signs and other widths.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (std::size_t i : { 0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u }) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return jira::parse_day(text).has_value();
}

namespace {

// Walks the parent links from `issue`'s parent through `known`, calling `visit` with each entry
// found until it answers true. Ends at a key that is not known, an entry without a parent, or a key
// met before: Jira's parent links should never loop, but its answers are outside input.
template<typename Visit>
void walk_ancestors(jira::JqlIssue const& issue, KnownIssues const& known, Visit visit)
{
    if (!issue.fields.parent)
        return;
    std::unordered_set<std::string_view> seen { issue.key };
    std::string_view key = issue.fields.parent->key;
    while (true) {
        auto it = known.find(std::string(key));
        if (it == known.end() || !seen.insert(it->first).second)
            return;
        if (visit(it->second))
            return;
        if (!it->second.fields.parent)
            return;
        key = it->second.fields.parent->key;
    }
}

// The cache row and the page's record of an issue of the time log: the refresh's and the issue
// search's own, with the epic found through the fetched ancestors (and the initiative) in place of
// the one the issue alone names.
cache::IssueUpsert upsert_of(jira::JqlIssue const& issue, EpicRef const& epic)
{
    auto row = issue_upsert_from_jql(issue);
    row.epic_key = epic.key;
    row.epic_summary = epic.summary;
    return row;
}

IssueDto dto_of(jira::JqlIssue const& issue, jira::JqlIssue const* initiative, EpicRef epic)
{
    auto dto = issue_dto_from_jql(issue);
    if (initiative) {
        dto.initiative_key = initiative->key;
        dto.initiative_summary = initiative->fields.summary;
    }
    dto.epic_key = std::move(epic.key);
    dto.epic_summary = std::move(epic.summary);
    return dto;
}

// Keys each once, in the order first added.
class KeySet {
public:
    void add(std::string const& key)
    {
        if (m_seen.insert(key).second)
            m_keys.push_back(key);
    }
    bool empty() const { return m_keys.empty(); }
    std::vector<std::string> const& keys() const { return m_keys; }

private:
    std::unordered_set<std::string> m_seen;
    std::vector<std::string> m_keys;
};

} // namespace

jira::JqlIssue const* find_initiative(jira::JqlIssue const& issue, KnownIssues const& known)
{
    jira::JqlIssue const* top = nullptr;
    walk_ancestors(issue, known, [&](jira::JqlIssue const& entry) {
        top = &entry;
        return false;
    });
    return top;
}

EpicRef resolve_epic(jira::JqlIssue const& issue, KnownIssues const& known)
{
    std::optional<EpicRef> found;
    walk_ancestors(issue, known, [&](jira::JqlIssue const& entry) {
        if (entry.fields.issuetype && is_epic_type_name(entry.fields.issuetype->name)) {
            found = EpicRef { entry.key, entry.fields.summary };
            return true;
        }
        return false;
    });
    if (found)
        return *found;

    auto epic = epic_from_parent_or_link(issue);
    // Only the Epic Link case comes back without a summary: take the linked issue's, when fetched.
    if (epic.key && !epic.summary) {
        if (auto it = known.find(*epic.key); it != known.end())
            epic.summary = it->second.fields.summary;
    }
    return epic;
}

Result<std::vector<IssueDto>, jira::JiraError> fetch_worklog_issues_inner(jira::JiraClient const& client,
    cache::Db* db, std::string_view start_date, std::string_view end_date)
{
    auto listed = TRY(client.get_worklog_issues(start_date, end_date));

    KnownIssues known;
    for (auto const& issue : listed)
        known.emplace(issue.key, issue);

    KeySet missing;
    for (auto const& issue : listed) {
        if (issue.fields.parent && !known.contains(issue.fields.parent->key))
            missing.add(issue.fields.parent->key);
    }
    for (int depth = 0; !missing.empty() && depth < MAX_ANCESTOR_PASSES; ++depth) {
        auto fetched = client.get_issues_by_keys(missing.keys());
        if (fetched.is_error()) {
            write_diagnostic_line("ancestor fetch failed at depth " + std::to_string(depth) + ": " + fetched.error().text());
            break;
        }
        KeySet next;
        for (auto& issue : fetched.value()) {
            if (issue.fields.parent && !known.contains(issue.fields.parent->key))
                next.add(issue.fields.parent->key);
            auto key = issue.key;
            known.insert_or_assign(std::move(key), std::move(issue));
        }
        missing = std::move(next);
    }

    std::vector<IssueDto> issues;
    issues.reserve(listed.size());
    for (auto const& issue : listed) {
        auto const* initiative = find_initiative(issue, known);
        auto epic = resolve_epic(issue, known);
        if (db)
            (void)cache::upsert_issue(*db, upsert_of(issue, epic));
        issues.push_back(dto_of(issue, initiative, std::move(epic)));
    }
    return issues;
}

std::vector<IssueDto> issue_dtos_or_min(cache::Db& db, std::span<cache::WorklogIssue const> pairs)
{
    std::vector<std::string> keys;
    keys.reserve(pairs.size());
    for (auto const& pair : pairs)
        keys.push_back(pair.issue_key);
    std::unordered_map<std::string, cache::CachedIssue> cached;
    if (auto found = cache::get_issues_by_keys(db, keys); found.has_value()) {
        for (auto& issue : found.value()) {
            auto key = issue.issue_key;
            cached.emplace(std::move(key), std::move(issue));
        }
    }
    std::vector<IssueDto> issues;
    issues.reserve(pairs.size());
    for (auto const& pair : pairs) {
        auto it = cached.find(pair.issue_key);
        issues.push_back(it != cached.end() ? issue_dto_from_cached(it->second)
                                            : minimal_issue_dto(pair.issue_key, pair.issue_id));
    }
    return issues;
}

void merge_local_worklog_issues(cache::Db& db, std::string_view start_date, std::string_view end_date,
    std::vector<IssueDto>& issues, std::int64_t now_ms)
{
    auto [from, to] = jira::day_bounds_ms(start_date, end_date);
    auto pairs = cache::get_local_worklog_issue_keys_in_range(db, from, to, now_ms - LOCAL_ROWS_WINDOW_MS);
    if (pairs.is_error())
        return;
    std::unordered_set<std::string> listed;
    for (auto const& issue : issues)
        listed.insert(issue.issue_key);
    std::vector<cache::WorklogIssue> missing;
    for (auto const& pair : pairs.value()) {
        if (!listed.contains(pair.issue_key))
            missing.push_back(pair);
    }
    for (auto& issue : issue_dtos_or_min(db, missing))
        issues.push_back(std::move(issue));
}

WorklogIssuesResult serve_cached_worklog_issues(cache::Db& db, std::string_view start_date, std::string_view end_date)
{
    auto [from, to] = jira::day_bounds_ms(start_date, end_date);
    WorklogIssuesResult result;
    result.from_cache = true;
    if (auto pairs = cache::get_worklog_issue_keys_in_range(db, from, to); pairs.has_value())
        result.issues = issue_dtos_or_min(db, pairs.value());
    auto covered = cache::is_range_covered(db, start_date, end_date);
    bool const is_covered = covered.has_value() && covered.value();
    result.offline_uncached = !is_covered && result.issues.empty();
    return result;
}

namespace {

asio::awaitable<CmdResult> get_worklog_issues(AppContext& app, Args args)
{
    auto start_date = args.req<std::string>("startDate");
    if (start_date.is_error())
        co_return make_error(start_date.release_error());
    auto end_date = args.req<std::string>("endDate");
    if (end_date.is_error())
        co_return make_error(end_date.release_error());
    if (!is_day_text(start_date.value()))
        co_return make_error(args.invalid("startDate", "expected a day written YYYY-MM-DD"));
    if (!is_day_text(end_date.value()))
        co_return make_error(args.invalid("endDate", "expected a day written YYYY-MM-DD"));
    auto db = app.db;
    if (!db)
        co_return make_error(std::string("the local store is not open"));

    auto client = co_await offload(app.runtime, [&app] { return get_jira_client(app); });
    if (client.is_error())
        co_return make_error(client.release_error());
    if (!sync::is_online(app))
        co_return to_json(serve_cached_worklog_issues(*db, start_date.value(), end_date.value()));

    auto fetched = co_await offload(app.runtime,
        [&] { return fetch_worklog_issues_inner(client.value(), db.get(), start_date.value(), end_date.value()); });
    if (fetched.has_value()) {
        sync::set_online(app, true);
        (void)cache::mark_range_covered(*db, start_date.value(), end_date.value());
        WorklogIssuesResult result;
        result.issues = fetched.release_value();
        merge_local_worklog_issues(*db, start_date.value(), end_date.value(), result.issues, app.clock.now_ms());
        co_return to_json(result);
    }
    auto const& error = fetched.error();
    follow_jira_failure(app, error);
    if (jira::is_network_failure(error))
        co_return to_json(serve_cached_worklog_issues(*db, start_date.value(), end_date.value()));
    co_return make_error(error.text());
}

} // namespace

} // namespace kolvex::commands

KOLVEX_REGISTER_COMMANDS(worklog_issues, [](kolvex::commands::CommandTable& table) {
    table.add_task("get_worklog_issues", kolvex::commands::get_worklog_issues);
})
