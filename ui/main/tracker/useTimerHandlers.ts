// What the shell does when the tracker (or a time-log row) starts, assigns, stops or discards the
// timer: the native command, the caches to read again, the message, and the hosted mirror's row,
// written only after the command succeeded. A failing command ends its handler there.
import { useQueryClient } from '@tanstack/react-query'
import { useContext, useMemo, useRef, useEffect } from 'react'
import type { IssueDto, StopTimerResult, TimerStateDto } from '../../shared/bridge'
import {
  assignTicketToActiveTimer,
  discardTimer,
  getTimerState,
  startTimer,
  stopTimer,
} from '../../shared/commands/client'
import { invalidateWorklogsForEntry } from '../../shared/query/invalidate'
import { queryKeys } from '../../shared/query/keys'
import { ToastContext } from '../../shared/ui/Toast'
import { keepStoppedRun, type KeepContext } from '../drafts/keepDrafts'
import { useKeepContext } from '../drafts/useUnclaimedDrafts'
import { pushTimerMirror } from './timerMirror'

export interface TimerHandlers {
  onStart: (ticket: IssueDto | null, startMs: number) => Promise<void>
  onAssignTicket: (ticket: IssueDto) => Promise<void>
  onStop: () => Promise<void>
  onDiscard: () => Promise<void>
  onQuickStart: (ticket: IssueDto) => Promise<void>
}

const iso = (ms: number) => new Date(ms).toISOString()

/**
 * What a stop's result becomes for the user: a queued worklog is "Worklog saved"; a ticketless run
 * is kept as a draft (its own messages); nothing below a minute.
 */
export async function settleStopResult(result: StopTimerResult, ctx: KeepContext): Promise<void> {
  if (result.kind === 'jira') ctx.toast?.showToast('Worklog saved', 'success')
  else if (result.kind === 'draft')
    await keepStoppedRun(
      { id: result.draftId, startedAtMs: result.startedAtMs, durationSec: result.durationSec, comment: result.comment },
      ctx,
    )
}

export function useTimerHandlers({
  userId,
  setSelectedTicket,
}: {
  userId: string | null
  setSelectedTicket: (ticket: IssueDto | null) => void
}): TimerHandlers {
  const cache = useQueryClient()
  const toast = useContext(ToastContext)
  const keep = useKeepContext()
  const latest = useRef({ userId, setSelectedTicket, toast })
  useEffect(() => {
    latest.current = { userId, setSelectedTicket, toast }
  })

  return useMemo<TimerHandlers>(() => {
    const timerState = () => cache.getQueryData<TimerStateDto>(queryKeys.timerState)
    /** The cached timer state, or a fresh read when nothing on the page holds one. */
    const knownTimerState = async () => timerState() ?? (await getTimerState().catch(() => undefined))
    const refreshTimer = () => cache.invalidateQueries({ queryKey: queryKeys.timerState })
    const mirror = (fields: Parameters<typeof pushTimerMirror>[1]) => pushTimerMirror(latest.current.userId, fields)

    return {
      async onStart(ticket, startMs) {
        await startTimer(ticket?.issueKey ?? null, ticket?.issueId ?? null, startMs)
        await refreshTimer()
        await mirror({ is_running: true, jira_issue_key: ticket?.issueKey ?? null, start_time: iso(startMs) })
      },

      async onAssignTicket(ticket) {
        await assignTicketToActiveTimer(ticket.issueKey, ticket.issueId)
        await refreshTimer()
        const start = (await knownTimerState())?.startedAt ?? Date.now()
        await mirror({ is_running: true, jira_issue_key: ticket.issueKey, start_time: iso(start) })
        latest.current.toast?.showToast(`Timer assigned to ${ticket.issueKey}`, 'success')
      },

      async onStop() {
        const started = timerState()?.startedAt ?? Date.now()
        latest.current.setSelectedTicket(null)
        const result = await stopTimer()
        await settleStopResult(result, keep)
        await invalidateWorklogsForEntry(cache, started)
        await mirror({ is_running: false })
      },

      async onDiscard() {
        latest.current.setSelectedTicket(null)
        await discardTimer()
        await refreshTimer()
        latest.current.toast?.showToast('Record discarded', 'neutral')
        await mirror({ is_running: false })
      },

      async onQuickStart(ticket) {
        const before = await knownTimerState()
        latest.current.setSelectedTicket(ticket)
        // A timer on another issue is stopped here first, so that what it made reaches the user:
        // "Worklog saved" only for a queued worklog, and a ticketless run kept as a draft.
        if (before?.isRunning && before.issueKey !== ticket.issueKey) {
          const result = await stopTimer()
          await settleStopResult(result, keep)
          await invalidateWorklogsForEntry(cache, before.startedAt)
        }
        const now = Date.now()
        await startTimer(ticket.issueKey, ticket.issueId, now)
        await refreshTimer()
        await mirror({ is_running: true, jira_issue_key: ticket.issueKey, start_time: iso(now) })
      },
    }
  }, [cache, keep])
}
