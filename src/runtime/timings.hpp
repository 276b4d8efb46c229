#pragma once
// Every delay the native side waits for, in one place, so that tests and the test host can shrink
// them. Thresholds that decide what a value means (the 60-second rule of a timer, a 60-second match
// window, freshness limits compared against the clock) are not delays and do not live here.

#include <chrono>

namespace kolvex {

struct Timings {
    using ms = std::chrono::milliseconds;

    // Period of the connectivity loop: probe while offline, nudge the flush while online.
    ms probe_period { 15'000 };
    // Time-outs of one Jira request: making the connection, and the whole request.
    ms jira_connect_timeout { 8'000 };
    ms jira_request_timeout { 30'000 };
    // Retry back-off of a queued write that Jira refused: base << attempts, capped.
    ms retry_base { 1'000 };
    ms retry_cap { 600'000 };
    // The wait after a create or move went out with its outcome unknown (lost or late answer, end
    // of the program) before the flush looks on Jira for what it made: a slow commit shows up by
    // then, instead of being posted twice.
    ms recheck_unanswered { 120'000 };
    // Pause between two pages of a paged Jira read.
    ms page_pause { 100 };
    // Waits before the retries of a date range's issue list.
    ms list_retry_first { 700 };
    ms list_retry_second { 2'000 };
    // Waits between the attempts of one issue's worklog refresh.
    ms issue_retry_first { 800 };
    ms issue_retry_second { 2'400 };
    // The sign-in relay's repeats of "oauth-callback": a handed-over result every 500 ms (20
    // times), the no-credentials error every 300 ms (10 times).
    ms relay_repeat { 500 };
    ms relay_error_repeat { 300 };
    // At the exit, how long the stop of a running timer waits for the main page to write the
    // account's running-timer row stopped, so that the user's other machines drop the run (a row
    // left running is recognised as stale at the next start).
    ms exit_mirror_wait { 2'000 };

    // The defaults with every delay multiplied by `factor` (the test host's --timing-scale).
    // A delay never scales below one millisecond unless it was zero.
    Timings scaled(double factor) const;
};

} // namespace kolvex
