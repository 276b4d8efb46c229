// The popover's view model: what the panel shows, made from the timer, the browser's tabs, the recent
// issues, today's total and the goal. Pure, so the rules can be read and tested without a page.
import type { IssueDto } from '../shared/bridge'
import type { WidgetFormat } from '../shared/commands/client'
import { isIssueClosed } from '../shared/query/entries'

export type LongSessionLevel = 'none' | 'soft' | 'strong'
export type RowSource = 'browser-active' | 'browser' | 'recent'
export type RowAction = 'start' | 'switch' | 'disabled'

/** Long sessions: a hint from 4 hours, a warning from 6. */
export const LONG_SESSION_SOFT_MIN = 240
export const LONG_SESSION_STRONG_MIN = 360
export const MAX_OTHER_TAB_ROWS = 2
export const MAX_RECENT_ROWS_IDLE = 3
export const MAX_RECENT_ROWS_RUNNING = 2
export const RECENT_ISSUES_LIMIT = 5
export const NOTE_MAX_CHARS = 1_000

export interface PopoverRow {
  issueKey: string
  issueId: string
  title: string
  isClosed: boolean
  source: RowSource
  action: RowAction
}

/**
 * The timer as the card shows it. A timer without an issue (started in the main window) runs with
 * a null key and id: the card shows it with its time and note, and a stop or a row's start keeps
 * its run as a draft instead of losing it.
 */
export type PopoverTimerView =
  | { isRunning: false }
  | {
      isRunning: true
      issueKey: string | null
      issueId: string | null
      issueTitle: string
      startedAt: number
      elapsedSeconds: number
      elapsedLabel: string
      longSessionLevel: LongSessionLevel
      comment: string | null
    }

export interface PopoverModel {
  todayTotalSeconds: number
  todayLiveSeconds: number
  dailyGoalHours: number | null
  timer: PopoverTimerView
  activeBrowserIssue: PopoverRow | null
  otherBrowserIssues: PopoverRow[]
  recentIssues: PopoverRow[]
}

export interface PopoverModelInput {
  now: number
  timerIssueKey: string | null
  timerIssueId: string | null
  timerStartedAtMs: number | null
  timerSummary: string | null
  timerComment: string | null
  activeBrowserIssue: IssueDto | null
  otherBrowserIssues: readonly IssueDto[]
  recentIssues: readonly IssueDto[]
  todayTotalSeconds: number
  dailyGoalHours: number | null
  widgetFormat: WidgetFormat
}

export function longSessionLevel(seconds: number): LongSessionLevel {
  const minutes = seconds / 60
  if (minutes >= LONG_SESSION_STRONG_MIN) return 'strong'
  if (minutes >= LONG_SESSION_SOFT_MIN) return 'soft'
  return 'none'
}

const two = (n: number) => String(n).padStart(2, '0')

function split(seconds: number): [number, number, number] {
  const t = Math.max(0, Math.floor(seconds))
  return [Math.floor(t / 3600), Math.floor((t % 3600) / 60), t % 60]
}

/** "0m", "45m", "1h 05m". */
export function formatShortDuration(seconds: number): string {
  const [h, m] = split(seconds)
  return h === 0 ? `${m}m` : `${h}h ${two(m)}m`
}

/** The running time in the tray's widget format; hours are never cut. */
export function formatPopoverElapsed(seconds: number, format: WidgetFormat): string {
  const [h, m, s] = split(seconds)
  switch (format) {
    case 'hh:mm':
      return `${two(h)}:${two(m)}`
    case 'hm_long':
      return `${h}h ${two(m)}m ${two(s)}s`
    case 'h_long':
      return `${h}h ${two(m)}m`
    default:
      return `${two(h)}:${two(m)}:${two(s)}`
  }
}

/** The first issue of each key, in order. */
export function uniqueByIssueKey(issues: readonly IssueDto[]): IssueDto[] {
  const seen = new Set<string>()
  return issues.filter((issue) => {
    if (seen.has(issue.issueKey)) return false
    seen.add(issue.issueKey)
    return true
  })
}

export function rowAction(isClosed: boolean, timerRunning: boolean): RowAction {
  if (isClosed) return 'disabled'
  return timerRunning ? 'switch' : 'start'
}

export function toPopoverRow(issue: IssueDto, source: RowSource, timerRunning: boolean): PopoverRow {
  const isClosed = isIssueClosed(issue)
  return {
    issueKey: issue.issueKey,
    issueId: issue.issueId,
    title: issue.summary,
    isClosed,
    source,
    action: rowAction(isClosed, timerRunning),
  }
}

function elapsedOf(now: number, startedAt: number): number {
  return Math.floor(Math.max(0, now - startedAt) / 1000)
}

export function buildPopoverModel(input: PopoverModelInput): PopoverModel {
  const startedAt = input.timerStartedAtMs
  const running = startedAt !== null
  const runningKey = running ? input.timerIssueKey : null

  let timer: PopoverTimerView = { isRunning: false }
  if (running) {
    const elapsedSeconds = elapsedOf(input.now, startedAt)
    timer = {
      isRunning: true,
      issueKey: input.timerIssueKey,
      issueId: input.timerIssueId,
      issueTitle: input.timerSummary ?? '',
      startedAt,
      elapsedSeconds,
      elapsedLabel: formatPopoverElapsed(elapsedSeconds, input.widgetFormat),
      longSessionLevel: longSessionLevel(elapsedSeconds),
      comment: input.timerComment ?? null,
    }
  }

  const active = input.activeBrowserIssue
  const activeKey = active?.issueKey ?? null
  const activeBrowserIssue =
    active && active.issueKey !== runningKey ? toPopoverRow(active, 'browser-active', running) : null

  const otherBrowserIssues = uniqueByIssueKey(input.otherBrowserIssues)
    .filter((issue) => issue.issueKey !== activeKey && issue.issueKey !== runningKey)
    .slice(0, MAX_OTHER_TAB_ROWS)
    .map((issue) => toPopoverRow(issue, 'browser', running))

  const shown = new Set<string>(otherBrowserIssues.map((row) => row.issueKey))
  if (activeKey !== null) shown.add(activeKey)
  const recentIssues = uniqueByIssueKey(input.recentIssues)
    .filter(
      (issue) => issue.issueKey !== runningKey && !shown.has(issue.issueKey) && !(running && isIssueClosed(issue)),
    )
    .slice(0, running ? MAX_RECENT_ROWS_RUNNING : MAX_RECENT_ROWS_IDLE)
    .map((issue) => toPopoverRow(issue, 'recent', running))

  return {
    todayTotalSeconds: input.todayTotalSeconds,
    todayLiveSeconds: running ? elapsedOf(input.now, startedAt) : 0,
    dailyGoalHours: input.dailyGoalHours,
    timer,
    activeBrowserIssue,
    otherBrowserIssues,
    recentIssues,
  }
}

/** The goal block of the header: total against the goal, the bar's width and whether it is reached. */
export function goalProgress(
  totalSeconds: number,
  dailyGoalHours: number | null,
): { percent: number; reached: boolean; label: string } {
  const goalSeconds = (dailyGoalHours ?? 0) * 3600
  const percent = goalSeconds > 0 ? Math.min((totalSeconds / goalSeconds) * 100, 100) : 0
  return {
    percent,
    reached: goalSeconds > 0 && totalSeconds >= goalSeconds,
    label: `${formatShortDuration(totalSeconds)} / ${dailyGoalHours ?? 0}h`,
  }
}
