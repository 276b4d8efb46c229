#pragma once
// The running timer's routines, shared by the timer commands, the tray menu, the browser
// extension's routes, the exit request and forget_config.
//
// The stop routine is the one place where a timer run becomes a worklog: under 60 s nothing, a
// run without an issue id a draft (kept among the unclaimed drafts until the main page claims it,
// and handed back to the caller with its id), a run on an issue a create queued in the offline
// write queue (and a flush started to send it).
//
// Every change of the timer takes AppContext::timer_ops first and keeps it until the change is
// in memory and in the store's timer row, so that two callers never act on the same run: eight
// stops at once (page, tray, extension, exit) queue one worklog, and a start that lands during a
// stop is never wiped by it. The timer's own lock is taken inside only to copy or change the
// value, and released before each store operation. Nothing here waits for the main thread or
// makes a network request, so the exit-time stop on the main thread cannot deadlock; the tray
// menu rebuild is posted to the main thread after every lock is released.

#include "common/json.hpp"
#include "common/result.hpp"
#include "state/app_context.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvex::commands {

// A run shorter than this is not booked.
inline constexpr std::int64_t MIN_BOOKED_RUN_SECONDS = 60;
// How far in the future a timer's start may lie: the pages' remote timer mirror starts the local
// timer at another device's clock, which may run slightly ahead. A later start is refused.
inline constexpr std::int64_t MAX_FUTURE_START_MS = 5 * 60 * 1000;

inline constexpr std::string_view NO_ACTIVE_TIMER = "no active timer";

// What the stop routine made of the run.
struct StopTimerResult {
    enum class Kind { Jira,
        NoOp,
        Draft };
    Kind kind { Kind::NoOp };
    std::string worklog_id; // Jira: the queued worklog's local id ("tmp_N")
    std::int64_t draft_id { 0 }; // Draft: its id among the unclaimed drafts
    std::int64_t started_at_ms { 0 }; // Draft: the run's start
    std::uint64_t duration_sec { 0 }; // Draft: the elapsed whole seconds
    std::optional<std::string> comment; // Draft: the timer's comment

    static StopTimerResult jira(std::string worklog_id);
    static StopTimerResult no_op();
    static StopTimerResult draft(std::int64_t draft_id, std::int64_t started_at_ms, std::uint64_t duration_sec,
        std::optional<std::string> comment);

    // {"kind":"jira","worklogId"}, {"kind":"noOp"} or
    // {"kind":"draft","draftId","startedAtMs","durationSec","comment"}.
    Json to_json() const;
    bool operator==(StopTimerResult const&) const = default;
};

// Ends the running timer. No timer: "noOp" and nothing else happens. Otherwise the elapsed whole
// seconds decide (a start in the future counts as a run under 60 s): under 60 "noOp"; no issue id
// "draft": the run is kept among the unclaimed drafts in the transaction that removes the stored
// timer (with "unclaimed-drafts-changed"); else the run is queued as a create in the transaction
// that removes the stored timer (with "worklog-saved" and "pending-writes-changed") and a flush
// started: "jira". Then the timer goes from memory, the menu rebuild is posted and, unless queued,
// "worklog-saved" carries the run's start.
// Failures: a failed enqueue or keep changes nothing (the timer keeps running; a later stop tries
// again); a failed removal of the stored row of a run under a minute comes after the timer left
// memory.
// Never waits for anything, so the exit request may run it on the main thread.
Result<StopTimerResult, std::string> stop_timer_inner(AppContext& app);

// Starts a timer (at `started_at_ms`, else now). A timer already running on the same key and id
// (absent equals absent) stays as it is, start and comment included. A timer on anything else is
// stopped first through the stop routine (a ticketless run of a minute or more stays among the
// unclaimed drafts); its failure starts nothing. A
// start outside Jira's years or more than MAX_FUTURE_START_MS ahead is refused with nothing
// changed. A failed save of the stored row comes after the new timer runs in memory.
Result<void, std::string> start_timer(AppContext& app, std::optional<std::string> issue_key,
    std::optional<std::string> issue_id, std::optional<std::int64_t> started_at_ms, std::optional<std::string> comment);

// The stop before an asked-for exit (tray menu's Quit, "quit_app"): the stop routine, its failure
// ignored (the stored timer then goes on at the next start); when it ended a run, a wait of up to
// Timings::exit_mirror_wait for the main page to report ("timer_mirror_settled") that the account's
// running-timer row no longer shows it. Never waits on the main thread, which serves the page.
asio::awaitable<void> stop_for_exit(AppContext& app);

// Posts the tray menu rebuild to the main thread and returns at once; a failure to post is ignored.
void schedule_rebuild_menu(AppContext& app);

// Why a timer start cannot be taken, or none when it can: outside Jira's years, or more than
// MAX_FUTURE_START_MS after `now_ms`.
std::optional<std::string> timer_start_problem(std::int64_t started_at_ms, std::int64_t now_ms);

} // namespace kolvex::commands
