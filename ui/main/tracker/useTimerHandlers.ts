// What the shell does when the tracker (or a time-log row) starts, assigns, stops or discards the
// timer: the native command, the timer state to read again, the message, and the hosted mirror's row
// of a start, written only after the command succeeded. A failing command ends its handler there.
// What a stop or a discard leaves behind (the mirror's row written stopped, a ticketless run made a
// draft, the lists read again) follows the native events in the shell's subscribers, as it does for
// a stop made anywhere else; the handlers never do it a second time.
import { useQueryClient } from '@tanstack/react-query'
import { useContext, useMemo, useRef, useEffect } from 'react'
import type { IssueDto, TimerStateDto } from '../../shared/bridge'
import { assignTicketToActiveTimer, discardTimer, getTimerState, startTimer } from '../../shared/commands/client'
import { queryKeys } from '../../shared/query/keys'
import { stopAndTell } from '../../shared/timer/stop'
import { ToastContext } from '../../shared/ui/Toast'
import { pushTimerMirror } from './timerMirror'

export interface TimerHandlers {
  onStart: (ticket: IssueDto | null, startMs: number) => Promise<void>
  onAssignTicket: (ticket: IssueDto) => Promise<void>
  onStop: () => Promise<void>
  onDiscard: () => Promise<void>
  onQuickStart: (ticket: IssueDto) => Promise<void>
}

const iso = (ms: number) => new Date(ms).toISOString()

export function useTimerHandlers({
  userId,
  setSelectedTicket,
}: {
  userId: string | null
  setSelectedTicket: (ticket: IssueDto | null) => void
}): TimerHandlers {
  const cache = useQueryClient()
  const toast = useContext(ToastContext)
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
        latest.current.setSelectedTicket(null)
        await stopAndTell(latest.current.toast, 'keeper')
      },

      async onDiscard() {
        latest.current.setSelectedTicket(null)
        await discardTimer()
        await refreshTimer()
        latest.current.toast?.showToast('Record discarded', 'neutral')
      },

      async onQuickStart(ticket) {
        const before = await knownTimerState()
        latest.current.setSelectedTicket(ticket)
        // A timer on another issue is stopped here first, so that what it made reaches the user:
        // "Worklog saved" only for a queued worklog; a ticketless run is told of by the draft keeper.
        if (before?.isRunning && before.issueKey !== ticket.issueKey) await stopAndTell(latest.current.toast, 'keeper')
        const now = Date.now()
        await startTimer(ticket.issueKey, ticket.issueId, now)
        await refreshTimer()
        await mirror({ is_running: true, jira_issue_key: ticket.issueKey, start_time: iso(now) })
      },
    }
  }, [cache])
}
