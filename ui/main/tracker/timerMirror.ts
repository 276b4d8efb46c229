// The running timer's mirror in the hosted service: the row this page writes after each timer
// command of its own, and what a row written elsewhere (the user's other machines) does here.
import type { QueryClient } from '@tanstack/react-query'
import type { TimerStateDto } from '../../shared/bridge'
import {
  getTimerState,
  resolveIssueIdByKey,
  startTimer,
  stopTimerNoSave,
  timerMirrorSettled,
  timerRunEnded,
} from '../../shared/commands/client'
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

// Every read-decide-write of the row and every write of this page's own goes through one queue, so
// that each sees what the previous one left: a stale row written stopped after a stop must not land
// after the running row a start of this page wrote meanwhile (the row would then show a running
// timer stopped, and the next reading would drop it unsaved).
let queue: Promise<void> = Promise.resolve()

function inTurn(work: () => Promise<void>): Promise<void> {
  const done = queue.then(work)
  queue = done.catch(() => {})
  return done
}

/**
 * Writes the user's row with the given fields and the time of writing. Without a user nothing is
 * written; a failure is logged and leaves the other machines as they were.
 */
export function pushTimerMirror(userId: string | null | undefined, fields: MirrorFields): Promise<void> {
  return inTurn(() => writeMirror(userId, fields))
}

async function writeMirror(userId: string | null | undefined, fields: MirrorFields): Promise<void> {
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

/** A row of the mirror as read: whether it runs, its issue key and its start in ms. */
export interface RemoteTimer {
  isRunning: boolean
  issueKey: string | null
  startMs: number | null
}

/**
 * What a row of the mirror asks of this machine, given the local timer and whether the row's run
 * already ended here (undefined: not asked yet; the answer "ask" asks for it).
 *
 * - "stop-local": the row's run, running here, stopped elsewhere; the other machine saved it. A
 *   stopped row of another run (an earlier one, or one this machine never ran) leaves the local
 *   timer alone: a run started here in the popover or the tray is not in the row, and dropping it
 *   unsaved would lose its time.
 * - "reread": the row's run, or a run on its issue, runs here already.
 * - "clear-stale": the row still shows running a run that ended here. Stops made in the popover, the
 *   tray menu, the browser extension or at the exit do not write the row, and the program may have
 *   ended before it heard of them: starting the row's run again would book its time twice. The row
 *   is written stopped instead, so that the user's other machines drop it too.
 * - "follow": a run from another machine; the local timer starts on it at its start.
 */
export type RemoteTimerAction = 'nothing' | 'stop-local' | 'reread' | 'ask' | 'clear-stale' | 'follow'

export function remoteTimerAction(
  row: RemoteTimer,
  local: TimerStateDto | null,
  endedHere?: boolean,
): RemoteTimerAction {
  const localRuns = local?.isRunning === true
  if (!row.isRunning)
    return localRuns && row.startMs !== null && local?.startedAt === row.startMs ? 'stop-local' : 'nothing'
  if (row.issueKey === null || row.startMs === null) return 'nothing'
  if (localRuns && local?.startedAt === row.startMs && local.issueKey === row.issueKey) return 'reread'
  if (endedHere === undefined) return 'ask'
  if (endedHere) return 'clear-stale'
  if (localRuns && local?.issueKey === row.issueKey) return 'reread'
  return 'follow'
}

/**
 * Brings the local timer in line with a row written elsewhere: a stopped row of the run going on here
 * ends it without saving (the other machine saved the time); a running row on another issue starts the
 * local timer there at the row's start (the native start books, or keeps as an unclaimed draft, what
 * ran before), unless that run already ended here: then the row is stale and is written stopped. A
 * row whose key is not a Jira issue key, or whose start does not parse, is outside input that went
 * wrong: it is ignored and logged, and nothing of it reaches a command.
 */
export function applyRemoteTimer(row: ActiveTimerRow, cache: QueryClient): Promise<void> {
  // One row after another, so that each sees the timer state the previous one left (the row read
  // at mount and the one read when the channel comes up often arrive together).
  return inTurn(() => applyRow(row, cache))
}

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
  const remote: RemoteTimer = { isRunning: row.is_running, issueKey: key, startMs }
  const local = await localTimer(cache)
  let action = remoteTimerAction(remote, local)
  if (action === 'ask' && startMs !== null) {
    try {
      action = remoteTimerAction(remote, local, await timerRunEnded(startMs))
    } catch (error) {
      // Unknown: starting could book a run twice; not starting leaves it to the machine it runs on.
      console.warn('[timer-sync] could not tell whether the run ended here:', errorMessage(error))
      return
    }
  }
  switch (action) {
    case 'stop-local':
      try {
        await stopTimerNoSave()
        await Promise.all([cache.invalidateQueries({ queryKey: queryKeys.timerState }), refetchShownRanges(cache)])
      } catch (error) {
        console.warn('[timer-sync] stopTimerNoSave failed:', errorMessage(error))
      }
      return
    case 'reread':
      await cache.invalidateQueries({ queryKey: queryKeys.timerState })
      return
    case 'clear-stale':
      await writeMirror(row.id, { is_running: false })
      return
    case 'follow':
      if (key !== null && startMs !== null) await follow(key, startMs, cache)
      return
    default:
      return
  }
}

async function follow(key: string, startMs: number, cache: QueryClient): Promise<void> {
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

/**
 * What the user's row needs once the run that started at `stoppedStartMs` left the local timer:
 *
 * - "write-stopped": there is no row yet, or the row shows that very run running (on an issue or
 *   ticketless) and it does not run here again. The row is written stopped, so that no machine
 *   starts the run again and a later reading finds nothing to follow.
 * - "apply": any other row is applied as one written elsewhere: a row of an older run that ended
 *   here is written stopped there too, a run of another machine is left alone or followed.
 */
export type RowAfterStop = 'write-stopped' | 'apply'

export function rowAfterStop(
  row: RemoteTimer | null,
  local: TimerStateDto | null,
  stoppedStartMs: number,
): RowAfterStop {
  if (row === null) return 'write-stopped'
  const runsHereAgain = local?.isRunning === true && local.startedAt === stoppedStartMs
  return row.isRunning && row.startMs === stoppedStartMs && !runsHereAgain ? 'write-stopped' : 'apply'
}

/**
 * After a run left the local timer, wherever it was stopped (this page's tracker or a quick start,
 * the popover, the tray menu, the browser extension, Quit) or dropped: the timer is read again and
 * the user's row settled as `rowAfterStop` says. This is the only place that writes the row of a
 * stop; the page's stop buttons do not. The native side then hears that the run's row is settled,
 * written or not (an exit waits a short while for that).
 */
export async function settleMirrorAfterStop(userId: string, cache: QueryClient, stoppedStartMs: number): Promise<void> {
  // The timer and the row are read in turn, so that a row this page writes meanwhile is seen.
  await inTurn(async () => {
    try {
      const local = await cache.fetchQuery({ queryKey: queryKeys.timerState, queryFn: getTimerState, staleTime: 0 })
      const row = await getHosted().tables.activeTimer.get(userId)
      const shown =
        row === null ? null : { isRunning: row.is_running, issueKey: row.jira_issue_key, startMs: startOf(row) }
      if (rowAfterStop(shown, local, stoppedStartMs) === 'write-stopped')
        await writeMirror(userId, { is_running: false })
      else if (row) await applyRow(row, cache)
    } catch (error) {
      console.debug('[timer-sync] settling the timer row after a stop failed:', error)
    }
  })
  await timerMirrorSettled(stoppedStartMs).catch(() => null)
}

/** The row's start in ms; null when it has none or it does not parse. */
function startOf(row: ActiveTimerRow): number | null {
  return row.start_time === null ? null : parseInstant(row.start_time)
}
