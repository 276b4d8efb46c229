// The running timer's mirror in the hosted service: the row this page writes after each timer
// command of its own, and what a row written elsewhere (the user's other machines) does here.
import type { QueryClient } from '@tanstack/react-query'
import type { TimerStateDto } from '../../shared/bridge'
import { getTimerState, resolveIssueIdByKey, startTimer, stopTimerNoSave } from '../../shared/commands/client'
import type { ActiveTimerRow } from '../../shared/hosted/port'
import { ISSUE_KEY_PATTERN, parseInstant } from '../../shared/hosted/schemas'
import { getHosted } from '../../shared/hosted/service'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { refetchShownRanges } from '../../shared/query/invalidate'
import { queryKeys } from '../../shared/query/keys'

export interface MirrorFields {
  is_running: boolean
  jira_issue_key?: string | null
  /** ISO 8601 */
  start_time?: string | null
}

/**
 * Writes the user's row with the given fields and the time of writing. Without a user nothing is
 * written; a failure is logged and leaves the other machines as they were.
 */
export async function pushTimerMirror(userId: string | null | undefined, fields: MirrorFields): Promise<void> {
  if (!userId) return
  try {
    await getHosted().tables.activeTimer.upsert({ id: userId, updated_at: new Date().toISOString(), ...fields })
  } catch (error) {
    console.warn('[timer-sync] upsert failed:', errorMessage(error))
  }
}

/** The local timer as the cache holds it (read once when nothing is cached yet). */
async function localTimer(cache: QueryClient): Promise<TimerStateDto | null> {
  try {
    return await cache.ensureQueryData({ queryKey: queryKeys.timerState, queryFn: getTimerState })
  } catch {
    return null
  }
}

/**
 * Brings the local timer in line with a row written elsewhere: a stopped row ends a running local
 * timer without saving (the other machine saved the time); a running row on another issue starts the
 * local timer there at the row's start (the native start books, or keeps as an unclaimed draft, what
 * ran before). A row whose key is not a Jira issue key, or whose start does not parse, is outside
 * input that went wrong: it is ignored and logged, and nothing of it reaches a command.
 */
export function applyRemoteTimer(row: ActiveTimerRow, cache: QueryClient): Promise<void> {
  // One row after another, so that each sees the timer state the previous one left (the row read
  // at mount and the one read when the channel comes up often arrive together).
  const applied = applying.then(() => applyRow(row, cache))
  applying = applied.catch(() => {})
  return applied
}

let applying: Promise<void> = Promise.resolve()

async function applyRow(row: ActiveTimerRow, cache: QueryClient): Promise<void> {
  const key = row.jira_issue_key
  if (key !== null && !ISSUE_KEY_PATTERN.test(key)) {
    console.warn('[timer-sync] ignored a timer row whose key is not a Jira issue key')
    return
  }
  const startMs = row.start_time === null ? null : parseInstant(row.start_time)
  if (row.start_time !== null && startMs === null) {
    console.warn('[timer-sync] ignored a timer row whose start does not parse')
    return
  }
  const local = await localTimer(cache)
  if (!row.is_running) {
    if (!local?.isRunning) return
    try {
      await stopTimerNoSave()
      await Promise.all([cache.invalidateQueries({ queryKey: queryKeys.timerState }), refetchShownRanges(cache)])
    } catch (error) {
      console.warn('[timer-sync] stopTimerNoSave failed:', errorMessage(error))
    }
    return
  }
  if (key === null || startMs === null) return
  if (local?.isRunning && local.issueKey === key) {
    await cache.invalidateQueries({ queryKey: queryKeys.timerState })
    return
  }
  try {
    const issueId = await resolveIssueIdByKey(key)
    if (!issueId) {
      console.warn('[timer-sync] could not resolve issueId for', key)
      return
    }
    await startTimer(key, issueId, startMs)
    await cache.invalidateQueries({ queryKey: queryKeys.timerState })
  } catch (error) {
    console.warn('[timer-sync] startTimer (remote) failed:', errorMessage(error))
  }
}
