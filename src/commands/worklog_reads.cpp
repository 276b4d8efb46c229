#include "commands/worklog_reads.hpp"

#include "cache/issues.hpp"
#include "cache/worklogs.hpp"
#include "commands/issue_dto.hpp"
#include "commands/jira_client.hpp"
#include "commands/range_sync.hpp"
#include "commands/worklog_issues.hpp"
#include "common/text_hash.hpp"
#include "jira/client.hpp"
#include "jira/formats.hpp"
#include "jira/worklog_records.hpp"
#include "state/events.hpp"
#include "sync/connectivity.hpp"

#include <chrono>
#include <unordered_set>

namespace kolvex::commands {

namespace {

std::vector<cache::CachedWorklog> rows_or_none(cache::StoreResult<std::vector<cache::CachedWorklog>> rows)
{
    return rows.has_value() ? rows.release_value() : std::vector<cache::CachedWorklog> {};
}

bool covered_or_not(cache::StoreResult<bool> covered)
{
    return covered.has_value() && covered.value();
}

cache::WorklogUpsert upsert_of(jira::WorklogEntry const& entry, std::string_view issue_key)
{
    cache::WorklogUpsert row;
    row.worklog_id = entry.id;
    row.issue_id = entry.issue_id;
    row.issue_key = std::string(issue_key);
    row.author_account_id = entry.author.account_id;
    row.comment = extract_comment_text(entry.comment);
    row.started_at_ms = jira::parse_jira_datetime(entry.started).value_or(0);
    row.duration_sec = static_cast<std::int64_t>(entry.time_spent_seconds);
    return row;
}

} // namespace

WorklogsResult serve_cached_worklogs(cache::Db& db, std::string_view issue_key)
{
    std::vector<cache::CachedWorklog> rows;
    auto issue = cache::get_issue_by_key(db, issue_key);
    if (issue.has_value() && issue.value())
        rows = rows_or_none(cache::get_worklogs_for_issue_id(db, issue.value()->issue_id));
    else
        rows = rows_or_none(cache::get_worklogs_for_issue_key(db, issue_key));
    bool const covered = covered_or_not(cache::is_issue_covered(db, issue_key));

    WorklogsResult result;
    result.from_cache = true;
    if (rows.empty() && !covered) {
        result.offline_uncached = true;
        return result;
    }
    result.worklogs.reserve(rows.size());
    for (auto const& row : rows)
        result.worklogs.push_back(cached_worklog_to_dto(row));
    return result;
}

bool issue_is_stale(cache::Db& db, std::string_view issue_key, std::int64_t now_ms)
{
    auto covered_at = cache::issue_covered_at(db, issue_key);
    if (covered_at.is_error() || !covered_at.value())
        return true;
    return now_ms - *covered_at.value() > ISSUE_FRESH_MS;
}

std::optional<std::string> reconcile_issue_worklogs(cache::Db& db, std::string_view issue_key,
    std::span<jira::WorklogEntry const> entries, std::optional<std::int64_t> fetch_started_ms)
{
    std::optional<std::string> issue_id;
    if (!entries.empty()) {
        issue_id = entries.front().issue_id;
    } else if (auto cached = cache::get_issue_by_key(db, issue_key); cached.has_value() && cached.value()) {
        issue_id = cached.value()->issue_id;
    }
    if (issue_id) {
        std::vector<cache::WorklogUpsert> rows;
        rows.reserve(entries.size());
        for (auto const& entry : entries)
            rows.push_back(upsert_of(entry, issue_key));
        (void)cache::replace_synced_worklogs_for_issue(db, *issue_id, rows, cache::Prune::Yes, fetch_started_ms);
    }
    (void)cache::mark_issue_covered(db, issue_key);
    return issue_id;
}

asio::awaitable<Result<WorklogsResult, std::string>> refresh_worklogs_for_issue(AppContext& app,
    std::shared_ptr<cache::Db> db, std::string issue_key)
{
    auto client = co_await offload(app.runtime, [&app] { return get_jira_client(app); });
    if (client.is_error())
        co_return make_error(client.release_error());
    auto const fetch_started = db->now_ms();
    auto fetched = co_await offload(app.runtime, [&] { return client.value().get_worklogs(issue_key); });
    if (fetched.is_error()) {
        follow_jira_failure(app, fetched.error());
        // A failed refresh is no failure of the read: the store answers.
        co_return serve_cached_worklogs(*db, issue_key);
    }
    sync::set_online(app, true);
    auto const& entries = fetched.value();
    auto issue_id = reconcile_issue_worklogs(*db, issue_key, entries, fetch_started);
    auto rows = rows_or_none(issue_id ? cache::get_worklogs_for_issue_id(*db, *issue_id)
                                      : cache::get_worklogs_for_issue_key(*db, issue_key));
    WorklogsResult result;
    if (!rows.empty()) {
        for (auto const& row : rows)
            result.worklogs.push_back(cached_worklog_to_dto(row));
    } else {
        for (auto const& entry : entries)
            result.worklogs.push_back(worklog_to_dto(entry));
    }
    co_return result;
}

namespace {

asio::awaitable<void> background_issue_refresh(AppContext& app, std::shared_ptr<cache::Db> db, std::string issue_key)
{
    auto refresh = refresh_worklogs_for_issue(app, db, issue_key);
    auto refreshed = co_await std::move(refresh);
    if (refreshed.has_value() && !refreshed.value().from_cache)
        app.events.emit(events::worklogs_refreshed, Json(issue_key));
}

asio::awaitable<CmdResult> get_worklogs(AppContext& app, Args args)
{
    auto issue_key = args.req<std::string>("issueKey");
    if (issue_key.is_error())
        co_return make_error(issue_key.release_error());
    auto db = app.db;
    if (!db)
        co_return make_error(std::string("the local store is not open"));
    auto const& key = issue_key.value();

    bool const online = sync::is_online(app);
    auto cached = serve_cached_worklogs(*db, key);
    bool const covered = covered_or_not(cache::is_issue_covered(*db, key));
    if (!online)
        co_return to_json(cached);
    if (!covered && cached.worklogs.empty()) {
        auto refresh = refresh_worklogs_for_issue(app, db, key);
        auto fetched = co_await std::move(refresh);
        if (fetched.is_error())
            co_return make_error(fetched.release_error());
        co_return to_json(fetched.value());
    }
    if (issue_is_stale(*db, key, app.clock.now_ms()))
        app.runtime.spawn(background_issue_refresh(app, db, key));
    co_return to_json(cached);
}

} // namespace

// The time log of a date range.

namespace {

// Issue keys, looked up by the views a row read hands over without making a text of each.
using KeySet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Adds the key; true when it was not there yet.
bool add_key(KeySet& keys, std::string_view key)
{
    if (keys.find(key) != keys.end())
        return false;
    keys.emplace(key);
    return true;
}

std::string const* issue_key_of(Json const& issue)
{
    if (!issue.is_object())
        return nullptr;
    auto it = issue.find("issueKey");
    if (it == issue.end() || !it->is_string())
        return nullptr;
    return &it->get_ref<std::string const&>();
}

} // namespace

RangeAnswer serve_cached_range(cache::Db& db, std::string_view start_date, std::string_view end_date,
    std::int64_t start_ms, std::int64_t end_ms)
{
    auto answer = RangeAnswer::with_room();
    answer.from_cache = true;
    // The issues in the order of their newest row, looked up together once the rows are read.
    KeySet seen;
    std::vector<cache::WorklogIssue> pairs;
    auto read = cache::for_each_worklog_in_range(db, start_ms, end_ms, [&](cache::WorklogView const& row) {
        if (add_key(seen, row.issue_key))
            pairs.push_back({ std::string(row.issue_id), std::string(row.issue_key) });
        answer.add_entry(row);
    });
    if (read.is_error()) {
        // The store cannot answer: as with no rows.
        answer.clear_entries();
        pairs.clear();
    }
    for (auto const& issue : issue_dtos_or_min(db, pairs))
        answer.add_issue(to_json(issue));
    bool const covered = covered_or_not(cache::is_range_covered(db, start_date, end_date));
    answer.offline_uncached = !covered && answer.entry_count() == 0;
    return answer;
}

Result<RangeAnswer, std::string> build_range_result(cache::Db& db, Json::array_t const& issues,
    std::int64_t start_ms, std::int64_t end_ms, bool partial, std::int64_t now_ms)
{
    auto answer = RangeAnswer::with_room();
    answer.partial = partial;
    KeySet listed;
    for (auto const& issue : issues) {
        if (auto const* key = issue_key_of(issue))
            listed.insert(*key);
        answer.add_issue(issue);
    }
    auto const cutoff = now_ms - LOCAL_ROWS_WINDOW_MS;
    // The issues of rows the store knows better than the list, in the order of their newest row;
    // looked up once the rows are read (the store is held while they are).
    std::vector<cache::WorklogIssue> added;
    auto read = cache::for_each_worklog_in_range(db, start_ms, end_ms, [&](cache::WorklogView const& row) {
        if (listed.find(row.issue_key) == listed.end()) {
            bool const known_better = row.sync_state != cache::SYNCED || row.updated_at_ms >= cutoff;
            if (!known_better)
                return;
            listed.emplace(row.issue_key);
            added.push_back({ std::string(row.issue_id), std::string(row.issue_key) });
        }
        answer.add_entry(row);
    });
    if (read.is_error())
        return make_error(read.error().text());
    for (auto const& issue : added)
        answer.add_issue(to_json(issue_dto_or_min(db, issue.issue_id, issue.issue_key)));
    return answer;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t elapsed_ms(SteadyClock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count();
}

char const* bool_text(bool value)
{
    return value ? "true" : "false";
}

struct RangeArgs {
    std::string start_date;
    std::string end_date;
    std::int64_t start_ms { 0 };
    std::int64_t end_ms { 0 };
    bool force_fresh { false };
};

Result<RangeArgs, std::string> read_range_args(Args const& args)
{
    RangeArgs range;
    range.start_date = TRY(args.req<std::string>("startDate"));
    range.end_date = TRY(args.req<std::string>("endDate"));
    range.start_ms = TRY(args.req<std::int64_t>("startMs"));
    range.end_ms = TRY(args.req<std::int64_t>("endMs"));
    range.force_fresh = TRY(args.req<bool>("forceFresh"));
    if (!is_day_text(range.start_date))
        return make_error(args.invalid("startDate", "expected a day written YYYY-MM-DD"));
    if (!is_day_text(range.end_date))
        return make_error(args.invalid("endDate", "expected a day written YYYY-MM-DD"));
    return range;
}

// The store's answer while Jira is out of reach.
WireValue answer_offline(cache::Db& db, RangeArgs const& range, std::string const& key)
{
    auto answer = serve_cached_range(db, range.start_date, range.end_date, range.start_ms, range.end_ms);
    write_diagnostic_line("[range] " + key + " OFFLINE → cache: " + std::to_string(answer.entry_count()) + " entries");
    return std::move(answer).finish();
}

// The store knows the range (its issue list is in memory, or the store holds a coverage mark): it
// answers at once, and a revalidation brings it up to date behind the answer, unless one runs
// already or has just ended.
CmdAnswer answer_known(AppContext& app, std::shared_ptr<cache::Db> const& db, jira::JiraClient const& client,
    RangeArgs const& range, std::string const& key, std::shared_ptr<Json::array_t const> const& known,
    SteadyClock::time_point started_at)
{
    auto claim = claim_range(app, key, Claim::AfterPause);
    bool syncing = claim.has_value();
    if (claim) {
        // Not forced: this path is only taken when the caller did not ask for a fresh read.
        app.runtime.spawn(revalidate_range_task(app, std::move(*claim), db, client, range.start_date, range.end_date,
            std::nullopt, range.force_fresh));
    } else {
        syncing = read_range_entry(app, key).syncing;
    }
    RangeAnswer answer;
    if (known) {
        auto built = build_range_result(*db, *known, range.start_ms, range.end_ms, false, app.clock.now_ms());
        if (built.is_error())
            return make_error(built.release_error());
        answer = built.release_value();
    } else {
        answer = serve_cached_range(*db, range.start_date, range.end_date, range.start_ms, range.end_ms);
    }
    answer.revalidating = syncing;
    write_diagnostic_line("[range] " + key + " fast: " + std::to_string(answer.issue_count()) + " issues, "
        + std::to_string(answer.entry_count()) + " entries, syncing=" + bool_text(syncing) + ", "
        + std::to_string(elapsed_ms(started_at)) + "ms");
    return std::move(answer).finish();
}

// Nothing is known of the range (or the caller forces a fresh read): the answer waits for Jira's
// list of the range's issues, then the worklogs of each are revalidated behind it. A network
// failure answers the store; any other failure is the error.
asio::awaitable<CmdAnswer> answer_fetched(AppContext& app, std::shared_ptr<cache::Db> db, jira::JiraClient client,
    RangeArgs range, std::string key, SteadyClock::time_point started_at)
{
    auto fetch = fetch_worklog_issues_with_retries(app, db, client, range.start_date, range.end_date);
    auto fetched = co_await std::move(fetch);
    if (fetched.is_error()) {
        auto const& error = fetched.error();
        follow_jira_failure(app, error);
        if (jira::is_network_failure(error)) {
            auto answer = serve_cached_range(*db, range.start_date, range.end_date, range.start_ms, range.end_ms);
            write_diagnostic_line("[range] " + key + " TRANSPORT-FAIL (" + error.text() + ") → cache: "
                + std::to_string(answer.entry_count()) + " entries");
            co_return std::move(answer).finish();
        }
        write_diagnostic_line("[range] " + key + " API error: " + error.text());
        co_return make_error(error.text());
    }

    sync::set_online(app, true);
    (void)cache::mark_range_covered(*db, range.start_date, range.end_date);
    auto issues = fetched.release_value();
    merge_local_worklog_issues(*db, range.start_date, range.end_date, issues, app.clock.now_ms());
    auto issues_json = to_json(issues).get<Json::array_t>();
    store_range_issues(app, key, issues_json);
    auto claim = claim_range(app, key, Claim::Forced);
    bool started = false;
    if (claim) {
        if (stale_issue_keys(*db, issues, range.force_fresh, app.clock.now_ms()).empty()) {
            // Nothing to re-fetch (a range without issues, or all of them fresh): the revalidation
            // ends here. A task would end at once and send its last progress event before the page
            // had this answer, and the page would wait for ever for the event that ends the wait.
            claim->release();
        } else {
            app.runtime.spawn(revalidate_range_task(app, std::move(*claim), db, client, range.start_date,
                range.end_date, std::move(issues), range.force_fresh));
            started = true;
        }
    }
    auto built = build_range_result(*db, issues_json, range.start_ms, range.end_ms, false, app.clock.now_ms());
    if (built.is_error())
        co_return make_error(built.release_error());
    auto answer = built.release_value();
    answer.revalidating = started;
    write_diagnostic_line("[range] " + key + " cold: " + std::to_string(answer.issue_count()) + " issues, "
        + std::to_string(answer.entry_count()) + " entries now, syncing=" + bool_text(started) + ", "
        + std::to_string(elapsed_ms(started_at)) + "ms");
    co_return std::move(answer).finish();
}

asio::awaitable<CmdAnswer> get_worklog_range(AppContext& app, Args args)
{
    auto const started_at = SteadyClock::now();
    auto decoded = read_range_args(args);
    if (decoded.is_error())
        co_return make_error(decoded.release_error());
    auto range = decoded.release_value();
    auto db = app.db;
    if (!db)
        co_return make_error(std::string("the local store is not open"));
    auto const key = range_key(range.start_date, range.end_date);

    if (!sync::is_online(app))
        co_return answer_offline(*db, range, key);

    auto client = co_await offload(app.runtime, [&app] { return get_jira_client(app); });
    if (client.is_error())
        co_return make_error(client.release_error());

    auto known = read_range_entry(app, key).issues;
    bool const covered = covered_or_not(cache::is_range_covered(*db, range.start_date, range.end_date));
    if (!range.force_fresh && (covered || known))
        co_return answer_known(app, db, client.value(), range, key, known, started_at);
    auto fetched = answer_fetched(app, db, client.release_value(), std::move(range), key, started_at);
    co_return co_await std::move(fetched);
}

} // namespace

} // namespace kolvex::commands

KOLVEX_REGISTER_COMMANDS(worklog_reads, [](kolvex::commands::CommandTable& table) {
    table.add_task("get_worklogs", kolvex::commands::get_worklogs);
    table.add_answer_task("get_worklog_range", kolvex::commands::get_worklog_range);
})
