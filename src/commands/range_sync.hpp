#pragma once
// Background revalidation of the time log's date ranges.
//
// `AppContext::range_sync` records, per range ("<startDate>..<endDate>" exactly as the pages send
// the dates), the issue list last fetched for it, the time its last revalidation ended and whether
// one runs now. A reader claims a range with `try_begin_range_sync` before it starts
// `revalidate_range_task`; the task releases it on every way out (its end, an exception, or its
// destruction at shutdown), so a range is never left "syncing" for the rest of the session.
//
// The task re-reads the range's issue list when it was not given one, then re-fetches the worklogs
// of every issue whose coverage is older than a window that grows with the size of the range, six
// issues at a time (one at a time once Jira answered with a rate limit), and sends
// "worklog-range-progress" after each step. The range lock is a leaf:
// taken for one short read or change, never across a store operation or an await.

#include "commands/issue_dto.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "jira/client.hpp"
#include "jira/error.hpp"
#include "state/app_context.hpp"

#include <asio.hpp>

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::commands {

// An unforced claim is refused while the range's last revalidation ended at most this long ago.
inline constexpr std::int64_t RANGE_CLAIM_THROTTLE_MS = 44'999;
// Issues refreshed at once by a revalidation.
inline constexpr std::size_t RANGE_CHUNK_SIZE = 6;
// Attempts of one issue's worklog refresh inside a revalidation.
inline constexpr int ISSUE_REFRESH_ATTEMPTS = 3;

std::string range_key(std::string_view start_date, std::string_view end_date);

// How old an issue's coverage may be before a revalidation re-fetches it: 0 when forced; else by
// the number of issues in the range: under 31, 60 s; under 121, 180 s; else 600 s.
std::int64_t revalidation_window_ms(std::size_t issue_count, bool forced);

// The keys of `issues`, in their order, whose worklogs a revalidation re-fetches: the coverage is
// missing, unreadable, or older than revalidation_window_ms(issues.size(), forced) at `now_ms`.
std::vector<std::string> stale_issue_keys(cache::Db& db, std::vector<IssueDto> const& issues, bool forced,
    std::int64_t now_ms);

// Whether a claim waits out the pause after the range's last revalidation (RANGE_CLAIM_THROTTLE_MS)
// or not: a read that has just fetched the range's issue list claims it at once.
enum class Claim { AfterPause,
    Forced };

// True when the caller now owns the range's revalidation: no revalidation runs and, unless
// forced, the last one ended more than RANGE_CLAIM_THROTTLE_MS ago. Creates the entry.
bool try_begin_range_sync(AppContext& app, std::string const& key, Claim claim);
// Releases the range and stamps the end of its revalidation; nothing for an unknown range.
void finish_range_sync(AppContext& app, std::string const& key);
// Replaces the range's issue list (creating the entry); the claim fields stay.
void store_range_issues(AppContext& app, std::string const& key, Json::array_t issues);

// The ownership of one range's revalidation, from a successful claim until the revalidation
// ends. Whoever holds it last releases the range (finish_range_sync) when it goes away, so a
// revalidation that throws, is destroyed at shutdown, or is dropped before it ever ran still
// frees its range; without that the range would stay "syncing" for the rest of the session and
// never be revalidated again.
class RangeClaim {
public:
    RangeClaim(AppContext& app, std::string key);
    RangeClaim(RangeClaim&& other) noexcept;
    RangeClaim& operator=(RangeClaim&&) = delete;
    RangeClaim(RangeClaim const&) = delete;
    RangeClaim& operator=(RangeClaim const&) = delete;
    ~RangeClaim();

    std::string const& key() const { return m_key; }
    // Releases now (once; later calls and the destructor do nothing).
    void release();

private:
    AppContext* m_app;
    std::string m_key;
    bool m_held { true };
};

// try_begin_range_sync, with the claim as a value that releases the range when dropped.
std::optional<RangeClaim> claim_range(AppContext& app, std::string const& key, Claim claim);

// What a read needs of an entry, taken under one hold of the lock: its issue list (none when the
// entry is missing or the list empty) and whether a revalidation runs.
struct RangeEntryView {
    std::shared_ptr<Json::array_t const> issues;
    bool syncing { false };
};
RangeEntryView read_range_entry(AppContext& app, std::string const& key);

// fetch_worklog_issues_inner, tried again after list_retry_first and list_retry_second while it
// fails with a network failure or a rate limit (three attempts at most); a rate limit's
// "Retry-After" (sync::requested_wait) replaces the wait. Any other failure ends it at once.
asio::awaitable<Result<std::vector<IssueDto>, jira::JiraError>> fetch_worklog_issues_with_retries(AppContext& app,
    std::shared_ptr<cache::Db> db, jira::JiraClient client, std::string start_date, std::string end_date);

// The pace of one revalidation's worklog reads: set once Jira answered one of them with a rate
// limit, after which the reads go one at a time.
struct ReadPace {
    std::atomic<bool> limited { false };
};

// Refreshes every key at once (at most RANGE_CHUNK_SIZE are given) and waits for all; true when
// any of them failed or ended without an answer. Each key gets ISSUE_REFRESH_ATTEMPTS attempts,
// waiting issue_retry_first and issue_retry_second between them, or what a rate limit's
// "Retry-After" asks for (which also marks `pace` limited); the last failure is written as
// "[range] worklog refresh failed for <key>: <error>". Never changes the online state.
asio::awaitable<bool> refresh_issue_chunk(AppContext& app, std::shared_ptr<cache::Db> db, jira::JiraClient client,
    std::vector<std::string> keys, std::shared_ptr<ReadPace> pace);

// The revalidation of the claimed range. `issues`, when given, is the list just fetched by the
// caller; otherwise the task fetches it (with retries), stores it and marks the range covered.
// Releases the claim on every way out.
asio::awaitable<void> revalidate_range_task(AppContext& app, RangeClaim claim, std::shared_ptr<cache::Db> db,
    jira::JiraClient client, std::string start_date, std::string end_date, std::optional<std::vector<IssueDto>> issues,
    bool force);

} // namespace kolvex::commands
