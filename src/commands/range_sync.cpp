#include "commands/range_sync.hpp"

#include "cache/worklogs.hpp"
#include "commands/worklog_issues.hpp"
#include "commands/worklog_reads.hpp"
#include "jira/worklog_records.hpp"
#include "state/events.hpp"
#include "sync/connectivity.hpp"
#include "sync/jira_access.hpp"

#include <algorithm>
#include <utility>

namespace kolvex::commands {

std::string range_key(std::string_view start_date, std::string_view end_date)
{
    std::string key;
    key.reserve(start_date.size() + 2 + end_date.size());
    key += start_date;
    key += "..";
    key += end_date;
    return key;
}

std::int64_t revalidation_window_ms(std::size_t issue_count, bool forced)
{
    if (forced)
        return 0;
    if (issue_count < 31)
        return 60'000;
    if (issue_count < 121)
        return 180'000;
    return 600'000;
}

std::vector<std::string> stale_issue_keys(cache::Db& db, std::vector<IssueDto> const& issues, bool forced,
    std::int64_t now_ms)
{
    auto const window = revalidation_window_ms(issues.size(), forced);
    std::vector<std::string> stale;
    for (auto const& issue : issues) {
        auto covered_at = cache::issue_covered_at(db, issue.issue_key);
        if (covered_at.is_error() || !covered_at.value() || now_ms - *covered_at.value() > window)
            stale.push_back(issue.issue_key);
    }
    return stale;
}

bool try_begin_range_sync(AppContext& app, std::string const& key, Claim claim)
{
    auto const now = app.clock.now_ms();
    return app.range_sync.with([&](RangeSyncMap& ranges) {
        auto& entry = ranges[key];
        if (entry.syncing)
            return false;
        if (claim == Claim::AfterPause && now - entry.last_sync <= RANGE_CLAIM_THROTTLE_MS)
            return false;
        entry.syncing = true;
        return true;
    });
}

void finish_range_sync(AppContext& app, std::string const& key)
{
    auto const now = app.clock.now_ms();
    app.range_sync.with([&](RangeSyncMap& ranges) {
        auto it = ranges.find(key);
        if (it == ranges.end())
            return;
        it->second.syncing = false;
        it->second.last_sync = now;
    });
}

void store_range_issues(AppContext& app, std::string const& key, Json::array_t issues)
{
    auto shared = std::make_shared<Json::array_t const>(std::move(issues));
    app.range_sync.with([&](RangeSyncMap& ranges) { ranges[key].issues = std::move(shared); });
}

RangeClaim::RangeClaim(AppContext& app, std::string key)
    : m_app(&app)
    , m_key(std::move(key))
{
}

RangeClaim::RangeClaim(RangeClaim&& other) noexcept
    : m_app(other.m_app)
    , m_key(std::move(other.m_key))
    , m_held(std::exchange(other.m_held, false))
{
}

RangeClaim::~RangeClaim()
{
    release();
}

void RangeClaim::release()
{
    if (std::exchange(m_held, false))
        finish_range_sync(*m_app, m_key);
}

std::optional<RangeClaim> claim_range(AppContext& app, std::string const& key, Claim claim)
{
    if (!try_begin_range_sync(app, key, claim))
        return std::nullopt;
    return RangeClaim(app, key);
}

RangeEntryView read_range_entry(AppContext& app, std::string const& key)
{
    return app.range_sync.with([&](RangeSyncMap const& ranges) {
        RangeEntryView view;
        auto it = ranges.find(key);
        if (it == ranges.end())
            return view;
        if (it->second.issues && !it->second.issues->empty())
            view.issues = it->second.issues;
        view.syncing = it->second.syncing;
        return view;
    });
}

asio::awaitable<Result<std::vector<IssueDto>, jira::JiraError>> fetch_worklog_issues_with_retries(AppContext& app,
    std::shared_ptr<cache::Db> db, jira::JiraClient client, std::string start_date, std::string end_date)
{
    std::chrono::milliseconds const waits[] = { app.timings.list_retry_first, app.timings.list_retry_second };
    for (std::size_t attempt = 0;; ++attempt) {
        auto fetched = co_await offload(app.runtime,
            [&] { return fetch_worklog_issues_inner(client, db.get(), start_date, end_date); });
        if (fetched.has_value() || attempt == std::size(waits))
            co_return fetched;
        auto const& error = fetched.error();
        if (!jira::is_network_failure(error) && !sync::is_rate_limited(error))
            co_return fetched;
        co_await sleep_for(sync::requested_wait(app, error).value_or(waits[attempt]));
    }
}

namespace {

// One issue's refresh inside a revalidation: up to three attempts, never touching the online state
// (a single issue's failure says little about the site as a whole). A rate-limited answer waits
// what it asks for and marks the pace limited.
asio::awaitable<bool> refresh_one_issue(AppContext& app, std::shared_ptr<cache::Db> db, jira::JiraClient client,
    std::string issue_key, std::shared_ptr<ReadPace> pace)
{
    std::chrono::milliseconds const waits[] = { app.timings.issue_retry_first, app.timings.issue_retry_second };
    for (int attempt = 0;; ++attempt) {
        auto const fetch_started = db->now_ms();
        auto fetched = co_await offload(app.runtime, [&] { return client.get_worklogs(issue_key); });
        if (fetched.has_value()) {
            (void)reconcile_issue_worklogs(*db, issue_key, fetched.value(), fetch_started);
            co_return true;
        }
        if (sync::is_rate_limited(fetched.error()))
            pace->limited.store(true);
        if (attempt + 1 == ISSUE_REFRESH_ATTEMPTS) {
            write_diagnostic_line("[range] worklog refresh failed for " + issue_key + ": " + fetched.error().text());
            co_return false;
        }
        co_await sleep_for(sync::requested_wait(app, fetched.error()).value_or(waits[attempt]));
    }
}

void emit_progress(AppContext& app, std::string const& key)
{
    app.events.emit(events::worklog_range_progress, Json(key));
}

} // namespace

asio::awaitable<bool> refresh_issue_chunk(AppContext& app, std::shared_ptr<cache::Db> db, jira::JiraClient client,
    std::vector<std::string> keys, std::shared_ptr<ReadPace> pace)
{
    std::vector<asio::awaitable<bool>> tasks;
    tasks.reserve(keys.size());
    for (auto& key : keys)
        tasks.push_back(refresh_one_issue(app, db, client, std::move(key), pace));
    auto joined = join_all(std::move(tasks));
    auto answers = co_await std::move(joined);
    co_return std::any_of(answers.begin(), answers.end(), [](std::optional<bool> const& ok) { return !ok || !*ok; });
}

asio::awaitable<void> revalidate_range_task(AppContext& app, RangeClaim claim, std::shared_ptr<cache::Db> db,
    jira::JiraClient client, std::string start_date, std::string end_date, std::optional<std::vector<IssueDto>> given,
    bool force)
{
    auto const key = claim.key();
    std::vector<IssueDto> issues;
    if (given) {
        issues = std::move(*given);
    } else {
        auto fetch = fetch_worklog_issues_with_retries(app, db, client, start_date, end_date);
        auto fetched = co_await std::move(fetch);
        if (fetched.is_error()) {
            follow_jira_failure(app, fetched.error());
            write_diagnostic_line("[range] bg " + key + ": issue list failed: " + fetched.error().text());
            claim.release();
            co_return;
        }
        sync::set_online(app, true);
        issues = fetched.release_value();
        (void)cache::mark_range_covered(*db, start_date, end_date);
        merge_local_worklog_issues(*db, start_date, end_date, issues, app.clock.now_ms());
        store_range_issues(app, key, to_json(issues).get<Json::array_t>());
        emit_progress(app, key);
    }

    auto const stale = stale_issue_keys(*db, issues, force, app.clock.now_ms());

    bool failed = false;
    auto pace = std::make_shared<ReadPace>();
    for (std::size_t first = 0; first < stale.size();) {
        // Once Jira has asked to slow down, the rest of the revalidation reads one issue at a time.
        auto const size = pace->limited.load() ? std::size_t(1) : RANGE_CHUNK_SIZE;
        auto last = std::min(first + size, stale.size());
        std::vector<std::string> chunk(stale.begin() + static_cast<std::ptrdiff_t>(first),
            stale.begin() + static_cast<std::ptrdiff_t>(last));
        first = last;
        // Awaited from a named task: g++ 12 may destroy the argument temporaries of a call made
        // inside a co_await expression twice.
        auto chunk_task = refresh_issue_chunk(app, db, client, std::move(chunk), pace);
        if (co_await std::move(chunk_task))
            failed = true;
        emit_progress(app, key);
    }

    claim.release();
    emit_progress(app, key);
    if (!stale.empty()) {
        write_diagnostic_line("[range] bg " + key + ": refreshed " + std::to_string(stale.size())
            + " issues, failed=" + (failed ? "true" : "false"));
    }
}

} // namespace kolvex::commands
