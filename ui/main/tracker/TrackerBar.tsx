// The tracker's row: the ticket picker, the start time, and while a timer runs the elapsed time with
// the running animation and the note button.
import { ActionIcon, Indicator, TextInput, Tooltip } from '@mantine/core'
import { IconNote } from '@tabler/icons-react'
import { useEffect, useState } from 'react'
import { safeLocalStorage } from '../../shared/theme/palettes'
import { TrackerTicketPicker } from '../tickets/TicketPicker'
import { formatElapsed } from './clock'
import { RunningAnimation } from './RunningAnimation'
import { useTracker } from './TrackerProvider'

export const WIDGET_FORMAT_KEY = 'widget-time-format'

/** The running time's format: the stored one, following "storage" events with a value. */
export function useElapsedFormat(): string {
  const [format, setFormat] = useState(() => safeLocalStorage()?.getItem(WIDGET_FORMAT_KEY) ?? 'hh:mm:ss')
  useEffect(() => {
    const follow = (event: StorageEvent) => {
      if (event.key === WIDGET_FORMAT_KEY && event.newValue) setFormat(event.newValue)
    }
    window.addEventListener('storage', follow)
    return () => window.removeEventListener('storage', follow)
  }, [])
  return format
}

/** Whole seconds since `startedAtMs`, every second. */
function useElapsedSeconds(startedAtMs: number | null): number {
  const [now, setNow] = useState(() => Date.now())
  useEffect(() => {
    if (startedAtMs === null) return
    setNow(Date.now())
    const timer = setInterval(() => setNow(Date.now()), 1_000)
    return () => clearInterval(timer)
  }, [startedAtMs])
  return startedAtMs === null ? 0 : Math.max(0, Math.floor((now - startedAtMs) / 1000))
}

export function noteButtonLabel(open: boolean, note: string): string {
  if (open) return 'Hide note'
  return note.trim() !== '' ? 'Edit note' : 'Add a note'
}

export function TrackerBar() {
  const tracker = useTracker()
  const { isRunning, isTicketlessRunning, selectedTicket, startedAtMs } = tracker
  const format = useElapsedFormat()
  const elapsed = useElapsedSeconds(isRunning ? startedAtMs : null)
  const pickerDisabled = isRunning && !isTicketlessRunning

  const onPick = (ticket: typeof selectedTicket) => {
    if (isTicketlessRunning) {
      // Choosing nothing while a ticketless timer runs is ignored.
      if (ticket && tracker.handleAssignTicket) void tracker.handleAssignTicket(ticket)
      return
    }
    tracker.setSelectedTicket(ticket)
  }

  const noteLabel = noteButtonLabel(tracker.noteOpen, tracker.note)
  return (
    <div
      style={{ display: 'flex', alignItems: 'center', gap: 8, height: '100%', minWidth: 0 }}
      data-testid="tracker-bar"
    >
      <div style={{ flex: 1, minWidth: 0 }}>
        <TrackerTicketPicker
          value={selectedTicket}
          onChange={onPick}
          disabled={pickerDisabled}
          placeholder={isTicketlessRunning ? 'Assign a ticket…' : 'Start tracking…'}
        />
      </div>
      <Tooltip label="Start time">
        <TextInput
          aria-label="Start time"
          placeholder="HH:MM"
          value={tracker.startTimeInput}
          onChange={(event) => tracker.handleStartTimeChange(event.currentTarget.value)}
          onBlur={tracker.handleStartTimeBlur}
          w={72}
          styles={{ input: { textAlign: 'center', fontVariantNumeric: 'tabular-nums' } }}
        />
      </Tooltip>
      {isRunning && startedAtMs !== null && (
        <>
          <RunningAnimation />
          <span
            data-testid="elapsed"
            style={{ fontVariantNumeric: 'tabular-nums', fontWeight: 600, minWidth: 64, textAlign: 'right' }}
          >
            {formatElapsed(elapsed, format)}
          </span>
          <Tooltip label={noteLabel}>
            <Indicator disabled={tracker.noteOpen || tracker.note.trim() === ''} size={6} offset={4}>
              <ActionIcon variant="subtle" color="neutral" aria-label={noteLabel} onClick={tracker.toggleNote}>
                <IconNote size={18} />
              </ActionIcon>
            </Indicator>
          </Tooltip>
        </>
      )}
    </div>
  )
}
