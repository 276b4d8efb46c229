#pragma once
// The outbox flush: sends the offline write queue to Jira one row at a time, in queue order, and
// brings the local worklog rows in line with Jira's answers.
//
// At most one flush runs in the process (AppContext::flushing); a flush asked for while one runs is
// dropped. A run stops when the application is offline, when nothing is due, or at the first row
// that has to wait; later triggers (start-up, going online, the connectivity loop while rows wait,
// each worklog write, each timer stop) start it again. Only the rows queued for the stored
// connection's site and account are sent.
//
// A create or move records that its POST goes out before it sends it. Once sent with its outcome
// unknown (the answer lost, cut, late or refused by a server error, or the program ended), it is
// not tried again before Timings::recheck_unanswered has passed since that send, and then it first
// looks on Jira for the worklog it may already have made: found, it is recorded; only a successful
// look that finds nothing posts again. The POST itself goes out on a connection the HTTP library
// never resends on. Recording Jira's answer and the queue step after it are one transaction.
//
// A write Jira refuses for good (jira::is_refused_for_good: a bad value, no permission, no such
// issue or worklog) ends its row instead of blocking the queue for ever: the worklog's row shows
// the refusal (cache/refused_writes.hpp), "sync-warning" says so once, and the run goes on with the
// next row. A PUT or DELETE answered 404 first reads the issue's worklogs once (Jira answers 404
// also when time tracking is off or the user may not see the issue): only when that list reads
// without the worklog is it gone (a DELETE is then done); otherwise the row ends refused with
// Jira's text and the worklog stays in view. Other failures are retried with the back-off; a refused
// login (401, 403, or an answer served to an anonymous user) is one of them: the row stays queued
// and the run stops until the connection is mended. A queue row that cannot be read at all is set
// aside the same way (one "sync-warning" and a log line).
//
// No lock is held across a Jira request: each store operation takes the store lock for itself, so
// the pages' reads and enqueues go on while a request is under way.

#include "cache/queue.hpp"
#include "common/result.hpp"
#include "jira/client.hpp"
#include "jira/error.hpp"
#include "state/app_context.hpp"

#include <asio.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::telemetry {
class Span;
}

namespace kolvex::sync {

// The outcome of processing one queue row.
struct OpOutcome {
    enum class Kind {
        Done, // finished and removed
        Retry, // put back with a delay: `message` is its last_error
        Offline, // the request did not reach Jira
        Refused, // Jira refused the write for good: `message` is its error, `status` its answer
    };
    Kind kind { Kind::Done };
    std::string message;
    // Retry: the delay the server asked for (the Retry-After of a 429, or of a 503), in place of the back-off.
    std::optional<std::int64_t> delay_ms;
    // Offline: the row was already put back in a new form (see process_op's move).
    bool requeued { false };
    // Refused: the answer's status.
    std::uint16_t status { 0 };
    // Refused: Jira no longer has the worklog (looked for after a 404, and not found).
    bool gone { false };
};

inline constexpr std::string_view WAITING_FOR_CREATE = "waiting for create to sync";
inline constexpr std::string_view ORIGINAL_STILL_EXISTS = "Original worklog still exists on ";
inline constexpr std::string_view REFUSED_BY_JIRA = "Jira refused the worklog change: ";
inline constexpr std::string_view UNREADABLE_ROW = "A queued worklog change cannot be read and was set aside: ";

// The back-off after a refused try, from the row's attempts before this try: base << attempts
// (attempts clamped to 0..20), at most the cap. With the default timings 1 s, 2 s, ... 512 s, then
// 600 s.
std::int64_t backoff_delay_ms(std::int64_t attempts, Timings const& timings);

// Starts a flush as a task and returns at once.
void trigger_flush(AppContext& app);

// The single-flight flush: claims the process-wide flag (or returns at once when a run holds it),
// runs the loop, releases the flag and emits the queue counts.
asio::awaitable<void> flush_outbox(AppContext& app);

// The loop of one run: while online, takes the first due row, marks it in flight, processes it,
// and records the outcome; stops at the first row that has to wait or goes offline. Each row sent
// is a span of `trace`, when given.
asio::awaitable<void> flush_loop(AppContext& app, telemetry::Span const* trace = nullptr);

// Sends one row and records its outcome in the store (events included).
asio::awaitable<OpOutcome> process_op(AppContext& app, cache::Db& db, jira::JiraClient const& client, cache::PendingOp const& op);

// The author a retried create of this row must find on Jira: the local worklog row's author, else
// the current account. None when neither is known.
std::optional<std::string> expected_author(AppContext& app, cache::Db& db, cache::PendingOp const& op);

// Looks on Jira for a worklog on `issue` that matches a queued one: the first, in Jira's order,
// whose start is at most 60 s away and whose duration is at most 59 s away, written by `author`
// (another person's identical worklog is never taken for the user's), and that no other local row
// already holds (synced rows included: that is another of the user's worklogs). A listing that
// fails is an error, never "none": only a full list without the worklog may lead to posting it.
asio::awaitable<Result<std::optional<std::string>, jira::JiraError>> find_existing(AppContext& app, cache::Db& db,
    jira::JiraClient const& client, std::string_view issue, std::int64_t start_ms, std::int64_t duration_sec,
    std::optional<std::string> const& author, std::optional<std::string> const& own_local_id);

} // namespace kolvex::sync
