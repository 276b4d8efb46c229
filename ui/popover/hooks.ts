// The popover's data: its polls, the stored format and goal, today's total, the refresh when the
// window is shown or a run left the timer, and the row and stop actions. It learns of native changes
// by polling, the refresh event and "timer-stopped"; it never writes to the hosted service.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query'
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { listen } from '../shared/bridge'
import { useNativeEvent } from '../shared/bridge/useNativeEvent'
import {
  getBrowserContext,
  getDailyGoal,
  getRecentIssues,
  searchIssuesCache,
  startTimer,
  switchTimerToIssue,
  type WidgetFormat,
} from '../shared/commands/client'
import { MIN_BOOKED_RUN_SECONDS } from '../shared/fixedNames'
import { errorMessage } from '../shared/offline/isNetworkError'
import { entryDurationSec } from '../shared/query/entries'
import { useTimerState } from '../shared/query/hooks'
import { queryKeys } from '../shared/query/keys'
import { useWorklogEntries } from '../shared/query/useWorklogEntries'
import { toJqlDates } from '../shared/time/jira'
import { DRAFT_SAVED, stopAndTell } from '../shared/timer/stop'
import { useToast } from '../shared/ui/Toast'
import { WIDGET_FORMAT_STORAGE_KEY, storedWidgetFormat } from '../shared/ui/widgetFormat'
import { RECENT_ISSUES_LIMIT, buildPopoverModel, type PopoverModel, type PopoverRow } from './model'

export const popoverKeys = {
  browserContext: ['browser-context'] as const,
  recentIssues: ['recent-issues', RECENT_ISSUES_LIMIT] as const,
  issueSummary: (key: string) => ['issue-summary', key] as const,
}

export const POPOVER_POLL = {
  browserContextMs: 2_000,
  browserContextFreshMs: 1_000,
  recentIssuesMs: 5_000,
  recentIssuesFreshMs: 2_000,
  issueSummaryFreshMs: 60_000,
}

/** The current time, re-read every second. */
export function useNow(): number {
  const [now, setNow] = useState(() => Date.now())
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1_000)
    return () => clearInterval(timer)
  }, [])
  return now
}

/** The widget format, followed through the other window's (or a synthetic) "storage" event. */
export function useStoredWidgetFormat(): WidgetFormat {
  const [format, setFormat] = useState(() => storedWidgetFormat())
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key === WIDGET_FORMAT_STORAGE_KEY || event.key === null) setFormat(storedWidgetFormat())
    }
    window.addEventListener('storage', onStorage)
    return () => window.removeEventListener('storage', onStorage)
  }, [])
  return format
}

function goalOf(hours: number | null | undefined): number | null {
  return typeof hours === 'number' && hours > 0 ? hours : null
}

/** The native daily goal: read once at start, then whatever "daily-goal-changed" says (0 removes it). */
export function useNativeDailyGoal(): number | null {
  const [goal, setGoal] = useState<number | null>(null)
  const heard = useRef(false)
  useEffect(() => {
    let gone = false
    getDailyGoal().then(
      (hours) => {
        if (!gone && !heard.current) setGoal(goalOf(hours))
      },
      (error: unknown) => console.warn('[popover] get_daily_goal failed:', errorMessage(error)),
    )
    return () => {
      gone = true
    }
  }, [])
  useNativeEvent('daily-goal-changed', (hours) => {
    heard.current = true
    setGoal(goalOf(hours))
  })
  return goal
}

function localDay(now: number): { key: string; start: Date; end: Date } {
  const start = new Date(now)
  start.setHours(0, 0, 0, 0)
  const end = new Date(start)
  end.setHours(23, 59, 59, 999)
  return { key: start.toDateString(), start, end }
}

/** Seconds logged today: the user's own worklogs and the drafts that start within the local day. */
export function useTodayTotalSeconds(now: number): number {
  const dayKey = localDay(now).key
  // The bounds change only when the day does, so the range query keeps its key through the day.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const day = useMemo(() => localDay(now), [dayKey])
  const { startDate, endDate } = useMemo(() => toJqlDates(day.start, day.end), [day])
  const { entries } = useWorklogEntries(startDate, endDate, day.start, day.end)
  return useMemo(() => entries.reduce((sum, entry) => sum + entryDurationSec(entry), 0), [entries])
}

export function useBrowserContext() {
  return useQuery({
    queryKey: popoverKeys.browserContext,
    queryFn: getBrowserContext,
    refetchInterval: POPOVER_POLL.browserContextMs,
    refetchIntervalInBackground: true,
    staleTime: POPOVER_POLL.browserContextFreshMs,
    refetchOnMount: true,
    refetchOnWindowFocus: true,
  })
}

export function useRecentIssues() {
  return useQuery({
    queryKey: popoverKeys.recentIssues,
    queryFn: () => getRecentIssues(RECENT_ISSUES_LIMIT),
    refetchInterval: POPOVER_POLL.recentIssuesMs,
    refetchIntervalInBackground: true,
    staleTime: POPOVER_POLL.recentIssuesFreshMs,
    refetchOnMount: true,
    refetchOnWindowFocus: true,
  })
}

/** The summary of an issue in the local store, or null when the store does not hold it. */
export function useIssueSummary(issueKey: string | null): string | null {
  const { data } = useQuery({
    queryKey: popoverKeys.issueSummary(issueKey ?? ''),
    queryFn: async () =>
      (await searchIssuesCache(issueKey!)).find((issue) => issue.issueKey === issueKey)?.summary ?? null,
    enabled: issueKey !== null,
    staleTime: POPOVER_POLL.issueSummaryFreshMs,
  })
  return issueKey === null ? null : (data ?? null)
}

export function usePopoverModel(): PopoverModel {
  const now = useNow()
  const { data: timer } = useTimerState()
  const { data: browser } = useBrowserContext()
  const { data: recent } = useRecentIssues()
  const running = timer?.isRunning === true && timer.startedAt !== null
  const issueKey = running ? timer.issueKey : null
  const summary = useIssueSummary(issueKey)
  const todayTotalSeconds = useTodayTotalSeconds(now)
  const widgetFormat = useStoredWidgetFormat()
  const dailyGoalHours = useNativeDailyGoal()
  return buildPopoverModel({
    now,
    timerIssueKey: issueKey,
    timerIssueId: running ? timer.issueId : null,
    timerStartedAtMs: running ? timer.startedAt : null,
    timerSummary: summary,
    timerComment: running ? timer.comment : null,
    activeBrowserIssue: browser?.active ?? null,
    otherBrowserIssues: browser?.others ?? [],
    recentIssues: recent ?? [],
    todayTotalSeconds,
    dailyGoalHours,
    widgetFormat,
  })
}

function refetchShown(cache: QueryClient): Promise<unknown> {
  return Promise.all(
    [queryKeys.timerState, popoverKeys.browserContext, popoverKeys.recentIssues].map((queryKey) =>
      cache.refetchQueries({ queryKey, type: 'all' }),
    ),
  )
}

/**
 * Reads the timer, the browser's tabs and the recent issues again at once: when the refresh listener
 * is in place, on every "tray-popover:refresh", when the page becomes visible and on window focus.
 * When a run leaves the timer ("timer-stopped", from the popover's own stop or any other), the timer,
 * the recent issues and today's worklogs are read again: the run leaves the live count now, and
 * today's total reads it back at once rather than at the range's next poll (up to a minute later),
 * so the header does not drop meanwhile.
 */
export function usePopoverRefresh(): void {
  const cache = useQueryClient()
  useNativeEvent('timer-stopped', () => {
    for (const queryKey of [queryKeys.timerState, popoverKeys.recentIssues, queryKeys.worklogRangeAll]) {
      void cache.refetchQueries({ queryKey, type: 'all' })
    }
  })
  useEffect(() => {
    const refresh = () => {
      void refetchShown(cache)
    }
    let stop: (() => void) | null = null
    let gone = false
    listen('tray-popover:refresh', refresh).then(
      (unlisten) => {
        if (gone) {
          unlisten()
          return
        }
        stop = unlisten
        refresh()
      },
      (error: unknown) => console.warn('[popover] cannot follow tray-popover:refresh:', error),
    )
    const onVisibility = () => {
      if (document.visibilityState === 'visible') refresh()
    }
    document.addEventListener('visibilitychange', onVisibility)
    window.addEventListener('focus', refresh)
    return () => {
      gone = true
      stop?.()
      document.removeEventListener('visibilitychange', onVisibility)
      window.removeEventListener('focus', refresh)
    }
  }, [cache])
}

/** What the actions need of the shown timer: a ticketless run long enough to be kept as a draft. */
export interface ShownTimer {
  ticketlessSeconds: number | null
}

export interface PopoverActions {
  runRow(row: PopoverRow): Promise<void>
  stop(): Promise<void>
  stopping: boolean
}

/**
 * Row starts and switches and the stop, with their toasts. A ticketless run that a stop, or a start
 * or switch replacing it, ends is kept natively among the unclaimed drafts; the popover says so, and
 * the main page makes it a hosted draft when the native side announces it (the popover never writes
 * to the hosted service itself). The stop's read-back follows "timer-stopped" (usePopoverRefresh).
 */
export function usePopoverActions(shown: ShownTimer): PopoverActions {
  const cache = useQueryClient()
  const toast = useToast()
  const [stopping, setStopping] = useState(false)
  const busy = useRef(false)
  const latest = useRef(shown)
  useEffect(() => {
    latest.current = shown
  })

  const afterTimerChange = useCallback(
    () =>
      Promise.all([
        cache.refetchQueries({ queryKey: queryKeys.timerState, type: 'all' }),
        cache.refetchQueries({ queryKey: popoverKeys.recentIssues, type: 'all' }),
      ]),
    [cache],
  )

  const runRow = useCallback(
    async (row: PopoverRow) => {
      if (row.action === 'disabled') return
      const replaced = latest.current.ticketlessSeconds
      const keepsDraft = replaced !== null && replaced >= MIN_BOOKED_RUN_SECONDS
      try {
        if (row.action === 'start') await startTimer(row.issueKey, row.issueId)
        else await switchTimerToIssue(row.issueKey, row.issueId)
      } catch (error) {
        toast.showToast(`Action failed: ${errorMessage(error)}`, 'danger')
        return
      }
      await afterTimerChange().catch(() => {})
      if (keepsDraft) toast.showToast(DRAFT_SAVED, 'success')
      else if (row.action === 'switch') toast.showToast(`Switched to ${row.issueKey}`, 'success')
    },
    [afterTimerChange, toast],
  )

  const stop = useCallback(async () => {
    if (busy.current) return
    busy.current = true
    setStopping(true)
    try {
      await stopAndTell(toast, 'here')
    } catch (error) {
      toast.showToast(`Stop failed: ${errorMessage(error)}`, 'danger')
    } finally {
      busy.current = false
      setStopping(false)
    }
  }, [toast])

  return { runRow, stop, stopping }
}
