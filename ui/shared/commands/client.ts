// The command client: one function per native command the pages call, sending camelCase keys and
// null for optional arguments left out. Each returns the command's promise as it is: it catches,
// retries and checks nothing, so a failure reaches the caller as the command's own error text.
import { createChannel, invoke, releaseChannel } from '../bridge'
import type {
  BrowserContextDto,
  ConfigDto,
  ConnectivityDto,
  CurrentUserDto,
  IssueDto,
  Json,
  MoveWorklogResult,
  PendingCountDto,
  StopTimerResult,
  SyncProgressEvent,
  SyncStatusDto,
  TimerStateDto,
  UnclaimedDraftDto,
  WorklogRangeResult,
} from '../bridge'

/** How long after a refresh by the user every range read asks the native side to fetch from Jira. */
export const FORCE_FRESH_WINDOW_MS = 5_000

/** Time before which range reads ask for fresh data; 0 at load. */
let forceFreshUntil = 0

/** Every range read within the next 5 s asks the native side to fetch from Jira again. */
export function markWorklogRangeForceFresh(): void {
  forceFreshUntil = Date.now() + FORCE_FRESH_WINDOW_MS
}

/** Whether a range read made now asks for fresh data. */
export function isWorklogRangeForceFresh(): boolean {
  return Date.now() < forceFreshUntil
}

// ---- timer -------------------------------------------------------------------------------------

export function getTimerState(): Promise<TimerStateDto> {
  return invoke('get_timer_state')
}

/**
 * Whether a run of the timer that started at this instant ended on this machine (stopped, dropped,
 * discarded or moved to another start, from anywhere), also in an earlier run of the program.
 */
export function timerRunEnded(startedAtMs: number): Promise<boolean> {
  return invoke('timer_run_ended', { startedAtMs })
}

/**
 * Tells the native side that the account's running-timer row was settled after the stop of the run
 * that started at this instant (an exit waits a short while for it).
 */
export function timerMirrorSettled(startedAtMs: number): Promise<null> {
  return invoke('timer_mirror_settled', { startedAtMs })
}

/** Starts a timer (on no issue when both are null); the comment always starts empty. */
export function startTimer(
  issueKey: string | null,
  issueId: string | null,
  startedAtMs: number | null = null,
): Promise<null> {
  return invoke('start_timer', { issueKey, issueId, startedAtMs, comment: null })
}

export function stopTimer(): Promise<StopTimerResult> {
  return invoke('stop_timer')
}

export function discardTimer(): Promise<null> {
  return invoke('discard_timer')
}

export function stopTimerNoSave(): Promise<null> {
  return invoke('stop_timer_no_save')
}

export function switchTimerToIssue(issueKey: string, issueId: string): Promise<null> {
  return invoke('switch_timer_to_issue', { issueKey, issueId })
}

export function assignTicketToActiveTimer(issueKey: string, issueId: string): Promise<null> {
  return invoke('assign_ticket_to_active_timer', { issueKey, issueId })
}

/** The ticketless runs stops have kept and no page has claimed yet, oldest first. */
export function listUnclaimedDrafts(): Promise<UnclaimedDraftDto[]> {
  return invoke('list_unclaimed_drafts')
}

/** Takes a kept run off the list (a page made it a hosted draft or queued it); an unknown id is no error. */
export function claimUnclaimedDraft(id: number): Promise<null> {
  return invoke('claim_unclaimed_draft', { id })
}

export function updateTimerStart(startedAtMs: number): Promise<null> {
  return invoke('update_timer_start', { startedAtMs })
}

export function updateTimerComment(comment: string | null): Promise<null> {
  return invoke('update_timer_comment', { comment })
}

// ---- worklogs ----------------------------------------------------------------------------------

export function createWorklog(
  issueId: string,
  startedAtMs: number,
  durationSec: number,
  comment: string | null = null,
): Promise<null> {
  return invoke('create_worklog', { issueId, startedAtMs, durationSec, comment })
}

export function updateWorklog(
  issueId: string,
  worklogId: string,
  durationSec: number,
  startedAtMs: number | null = null,
  comment: string | null = null,
): Promise<null> {
  return invoke('update_worklog', { issueId, worklogId, durationSec, startedAtMs, comment })
}

export function deleteWorklog(issueId: string, worklogId: string): Promise<null> {
  return invoke('delete_worklog', { issueId, worklogId })
}

export function moveWorklog(
  oldIssueId: string,
  oldWorklogId: string,
  oldIssueKey: string,
  newIssueId: string,
  startedAtMs: number,
  durationSec: number,
  comment: string | null = null,
): Promise<MoveWorklogResult> {
  return invoke('move_worklog', {
    oldIssueId,
    oldWorklogId,
    oldIssueKey,
    newIssueId,
    startedAtMs,
    durationSec,
    comment,
  })
}

/**
 * The worklogs of the padded days startDate..endDate ("YYYY-MM-DD"), with the local period's first
 * and last millisecond; within 5 s of a refresh by the user it asks for data fetched from Jira.
 */
export function getWorklogRange(
  startDate: string,
  endDate: string,
  startMs: number,
  endMs: number,
): Promise<WorklogRangeResult> {
  return invoke('get_worklog_range', { startDate, endDate, startMs, endMs, forceFresh: isWorklogRangeForceFresh() })
}

// ---- issues ------------------------------------------------------------------------------------

export function searchIssuesCache(query: string): Promise<IssueDto[]> {
  return invoke('search_issues_cache', { query })
}

export function searchJiraIssues(query: string): Promise<IssueDto[]> {
  return invoke('search_jira_issues', { query })
}

export function getMyOpenIssues(): Promise<IssueDto[]> {
  return invoke('get_my_open_issues')
}

export function resolveIssueIdByKey(issueKey: string): Promise<string | null> {
  return invoke('resolve_issue_id_by_key', { issueKey })
}

export function getRecentIssues(limit: number | null = null): Promise<IssueDto[]> {
  return invoke('get_recent_issues', { limit })
}

/** The issue whose key is exactly `issueKey` among the Jira search's answers, or null. */
export async function fetchIssueByKey(issueKey: string): Promise<IssueDto | null> {
  const found = await searchJiraIssues(issueKey)
  return found.find((issue) => issue.issueKey === issueKey) ?? null
}

export function getBrowserContext(): Promise<BrowserContextDto> {
  return invoke('get_browser_context')
}

export function getExtensionLastHeartbeat(): Promise<number> {
  return invoke('get_extension_last_heartbeat')
}

export function getCurrentUser(): Promise<CurrentUserDto> {
  return invoke('get_current_user')
}

/** How long a channel stays open for a last message that arrives after the command's answer. */
const LATE_MESSAGE_GRACE_MS = 2_000

/**
 * Re-indexes the issue cache; `onProgress` receives each progress message. The channel is released
 * once the command has answered and its last message ("done") has come, or shortly after the answer
 * when that message never comes.
 */
export function refreshCache(
  onProgress: (event: SyncProgressEvent) => void,
  issueLimit: number | null = null,
): Promise<null> {
  let answered = false
  let released = false
  let grace: ReturnType<typeof setTimeout> | null = null
  const release = () => {
    if (released) return
    released = true
    if (grace !== null) clearTimeout(grace)
    releaseChannel(channel)
  }
  let sawDone = false
  const channel = createChannel<SyncProgressEvent>((event) => {
    if (released) return
    onProgress(event)
    if (event.done) {
      sawDone = true
      if (answered) release()
    }
  })
  const settled = () => {
    answered = true
    if (sawDone) release()
    else grace = setTimeout(release, LATE_MESSAGE_GRACE_MS)
  }
  return invoke('refresh_cache', { onEvent: channel, issueLimit }).then(
    (value) => {
      settled()
      return value
    },
    (error: unknown) => {
      settled()
      throw error
    },
  )
}

export function getSyncStatus(): Promise<SyncStatusDto> {
  return invoke('get_sync_status')
}

// ---- connectivity ------------------------------------------------------------------------------

export function getConnectivity(): Promise<ConnectivityDto> {
  return invoke('get_connectivity')
}

export function getPendingWritesSummary(): Promise<PendingCountDto> {
  return invoke('get_pending_writes_summary')
}

// ---- Jira connection ---------------------------------------------------------------------------

export function hasConfig(): Promise<boolean> {
  return invoke('has_config')
}

export function getConfig(): Promise<ConfigDto> {
  return invoke('get_config')
}

export function testConnection(baseUrl: string, email: string, apiToken: string): Promise<string> {
  return invoke('test_connection', { baseUrl, email, apiToken })
}

export function saveConfig(
  baseUrl: string,
  email: string,
  apiToken: string,
  hourlyRate: number | null = null,
  currency: string | null = null,
): Promise<null> {
  return invoke('save_config', { baseUrl, email, apiToken, hourlyRate, currency })
}

export function forgetConfig(): Promise<null> {
  return invoke('forget_config')
}

/** The browser sign-in result the loopback relay holds for this page, taken off the relay; null when none waits. */
export function getPendingOauth(): Promise<Json> {
  return invoke('get_pending_oauth')
}

// ---- application -------------------------------------------------------------------------------

export function enterMainApp(): Promise<null> {
  return invoke('enter_main_app')
}

export function setTrayAvailable(available: boolean): Promise<null> {
  return invoke('set_tray_available', { available })
}

/** The tray title's format. */
export type WidgetFormat = 'hh:mm:ss' | 'hh:mm' | 'hm_long' | 'h_long'

export function setWidgetFormat(format: WidgetFormat): Promise<null> {
  return invoke('set_widget_format', { format })
}

/** Sets the Dock icon for a palette and appearance; the native side stores the choice. */
export function setAppIcon(palette: string, dark: boolean, mode: string | null = null): Promise<null> {
  return invoke('set_app_icon', { palette, dark, mode })
}

export function getDailyGoal(): Promise<number | null> {
  return invoke('get_daily_goal')
}

export function setDailyGoal(hours: number): Promise<null> {
  return invoke('set_daily_goal', { hours })
}

export function getRegionCode(): Promise<string | null> {
  return invoke('get_region_code')
}

/** Haptic feedback patterns of the pages. */
export type HapticPattern = 'alignment' | 'levelChange' | 'generic'

export function hapticFeedback(pattern: HapticPattern): Promise<null> {
  return invoke('haptic_feedback', { pattern })
}

export function openJiraIssue(issueKey: string): Promise<null> {
  return invoke('open_jira_issue', { issueKey })
}

export function openUrl(url: string): Promise<null> {
  return invoke('open_url', { url })
}

/** Minimises the main window (the title bar's minimise button). */
export function minimizeMain(): Promise<null> {
  return invoke('minimize_main')
}

export function openMainWindow(view: string | null = null): Promise<null> {
  return invoke('open_main_window', { view })
}

export function hideTrayPopover(): Promise<null> {
  return invoke('hide_tray_popover')
}

export function quitApp(): Promise<null> {
  return invoke('quit_app')
}
