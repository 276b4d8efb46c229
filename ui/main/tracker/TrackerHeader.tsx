// The tracker strip above the views: hidden on the settings and connection views (fading and
// collapsing in 280 ms), 140 px high at most while a timer runs and 80 px otherwise.
import type { IssueDto } from '../../shared/bridge'
import { useTimerState } from '../../shared/query/hooks'
import type { TimerHandlers } from './useTimerHandlers'

export interface TrackerHeaderProps {
  shown: boolean
  handlers: TimerHandlers
  selectedTicket: IssueDto | null
  onSelectedTicketChange: (ticket: IssueDto | null) => void
}

export function TrackerHeader({ shown }: TrackerHeaderProps) {
  const { data: timer } = useTimerState()
  const height = timer?.isRunning ? 140 : 80
  return (
    <div
      data-testid="tracker-header"
      aria-hidden={!shown}
      style={{
        maxHeight: shown ? height : 0, opacity: shown ? 1 : 0, overflow: 'hidden',
        transition: 'max-height 280ms ease, opacity 280ms ease', padding: shown ? '0 16px 8px' : '0 16px',
      }}
    />
  )
}
