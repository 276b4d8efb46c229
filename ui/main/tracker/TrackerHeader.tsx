// The tracker strip above the views: hidden on the settings and connection views (fading and
// collapsing in 280 ms), 140 px high at most while a timer runs and 80 px otherwise. The shell
// controls the selection and hands the timer handlers down.
import { Paper } from '@mantine/core'
import type { IssueDto } from '../../shared/bridge'
import { useTimerState } from '../../shared/query/hooks'
import { TrackerActionButton } from './TrackerActionButton'
import { TrackerBar } from './TrackerBar'
import { TrackerNoteRow } from './TrackerNoteRow'
import { TrackerProvider } from './TrackerProvider'
import type { TimerHandlers } from './useTimerHandlers'

export interface TrackerHeaderProps {
  shown: boolean
  handlers: TimerHandlers
  selectedTicket: IssueDto | null
  onSelectedTicketChange: (ticket: IssueDto | null) => void
}

export function TrackerHeader({ shown, handlers, selectedTicket, onSelectedTicketChange }: TrackerHeaderProps) {
  const { data: timer } = useTimerState()
  const isRunning = timer?.isRunning ?? false
  return (
    <div
      data-testid="tracker-header"
      aria-hidden={!shown}
      style={{
        maxHeight: shown ? (isRunning ? 140 : 80) : 0,
        opacity: shown ? 1 : 0,
        overflow: 'hidden',
        transition: 'max-height 280ms ease, opacity 280ms ease',
        padding: '0 16px',
        pointerEvents: shown ? undefined : 'none',
      }}
    >
      <TrackerProvider
        isRunning={isRunning}
        runningIssueKey={timer?.issueKey ?? null}
        startedAt={timer?.startedAt ?? null}
        comment={timer?.comment ?? null}
        onStart={handlers.onStart}
        onAssignTicket={handlers.onAssignTicket}
        onStop={handlers.onStop}
        onDiscard={handlers.onDiscard}
        selectedTicket={selectedTicket}
        onSelectedTicketChange={onSelectedTicketChange}
      >
        <div style={{ paddingBottom: 10 }}>
          <div style={{ display: 'flex', gap: 8, height: 46 }}>
            <Paper withBorder radius="md" px={8} style={{ flex: 1, minWidth: 0, background: 'var(--kv-bg-surface)' }}>
              <TrackerBar />
            </Paper>
            <Paper withBorder radius="md" p={4} w={96} style={{ flex: 'none', background: 'var(--kv-bg-surface)' }}>
              <TrackerActionButton />
            </Paper>
          </div>
          <TrackerNoteRow />
        </div>
      </TrackerProvider>
    </div>
  )
}
