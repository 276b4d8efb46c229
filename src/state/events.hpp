#pragma once
// The names of every event the native side sends to the pages (EventSink::emit), in one place, with
// the payload each carries. The pages' map of event names to payload types
// (ui/shared/bridge/events.ts) lists the same names; a name changed here must change there.

#include <array>
#include <string_view>

namespace kolvex::events {

// Sync engine.
// {online, since}: Jira became reachable or unreachable.
inline constexpr std::string_view connectivity_changed = "connectivity-changed";
// The queue's counts, after each change to it.
inline constexpr std::string_view pending_writes_changed = "pending-writes-changed";
// {tempId, realId}: a worklog created here now has Jira's id.
inline constexpr std::string_view worklog_reconciled = "worklog-reconciled";
// The start (epoch ms) of a worklog written here or in Jira.
inline constexpr std::string_view worklog_saved = "worklog-saved";
// {message, issueKey}: something the user should know about a queued write.
inline constexpr std::string_view sync_warning = "sync-warning";

// Timer and the ticketless runs kept for the main page.
// No payload: the timer started, stopped or changed.
inline constexpr std::string_view timer_state_changed = "timer-state-changed";
// The start (epoch ms) of a run that just left the timer, however it ended (the stop routine from
// any caller, a drop, a discard): the main page clears the account's running-timer mirror of it
// when the mirror still shows it running.
inline constexpr std::string_view timer_stopped = "timer-stopped";
// How many ticketless runs wait to become drafts.
inline constexpr std::string_view unclaimed_drafts_changed = "unclaimed-drafts-changed";

// Worklog reads.
// The key of an issue whose worklogs a background fetch refreshed.
inline constexpr std::string_view worklogs_refreshed = "worklogs-refreshed";
// The key of a date range whose background read delivered a chunk of issues.
inline constexpr std::string_view worklog_range_progress = "worklog-range-progress";

// Settings and windows.
// No payload: the Jira connection was saved or forgotten.
inline constexpr std::string_view config_changed = "config-changed";
// The new daily goal in hours.
inline constexpr std::string_view daily_goal_changed = "daily-goal-changed";
// The main window's view to show, or null.
inline constexpr std::string_view main_window_navigate = "main-window:navigate";
// No payload: the tray popover reads its data again (its window was shown, or the browser's
// visible tickets changed).
inline constexpr std::string_view tray_popover_refresh = "tray-popover:refresh";

// Downloads of the pages, told to every page with the name the page suggested.
// {suggestedName, path}: the file was saved.
inline constexpr std::string_view download_finished = "download-finished";
// {suggestedName, error}: the file could not be saved.
inline constexpr std::string_view download_failed = "download-failed";

// Sign-in relay: the relayed result of a browser sign-in.
inline constexpr std::string_view oauth_callback = "oauth-callback";

// Application menu. No payload.
inline constexpr std::string_view show_about = "show-about";
inline constexpr std::string_view check_for_updates = "check-for-updates";

// Every name above, for the test that keeps the pages' map in step with them.
inline constexpr std::array all = { connectivity_changed, pending_writes_changed, worklog_reconciled, worklog_saved,
    sync_warning, timer_state_changed, timer_stopped, unclaimed_drafts_changed, worklogs_refreshed, worklog_range_progress, config_changed,
    daily_goal_changed, main_window_navigate, tray_popover_refresh, download_finished, download_failed, oauth_callback,
    show_about, check_for_updates };

} // namespace kolvex::events
