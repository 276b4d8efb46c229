#pragma once
// The extension's timer control: /start-timer and /stop-timer go through the command layer's own
// start and stop routines, so a timer started or stopped from the browser behaves exactly like one
// started or stopped in the application (the previous run booked, the tray menu rebuilt).

#include "state/app_context.hpp"

#include <string_view>

namespace kolvex::server {

// Starts the timer on the issue the extension sent (white space around the key dropped). The
// issue comes from the store (the key exactly), else from Jira (stored in the cache then); the
// timer runs under the issue's own key as the store or Jira spells it, so a key sent in other
// letter case finds the same issue and adds no second cached row. A key that is not an issue key
// is never sent to Jira. Gives the status: 200 started (or already running on that issue, its
// start kept), 400 blank key, 404 no such issue (or no settings, or Jira unreachable), 500 the
// start routine failed (with "start_timer failed: ..." on standard error).
int start_timer_from_extension(AppContext& app, std::string_view sent_key);

// Stops the running timer through the stop routine (a run of a minute or more on an issue is
// queued as a worklog). 200 whatever the routine made of it, 500 when it failed (with
// "stop_timer failed: ..." on standard error).
int stop_timer_from_extension(AppContext& app);

} // namespace kolvex::server
