// The form of a manual entry: a Jira worklog with a ticket, a draft without one; a start and either an
// end or a duration, quick durations, a comment. Hosted by the shell in its "New entry" and fill-gap
// drawers.
import { ActionIcon, Alert, Button, Chip, Group, NumberInput, Stack, Text, TextInput, Textarea } from '@mantine/core'
import { IconCalendar, IconX } from '@tabler/icons-react'
import { useCallback, useEffect, useRef, useState } from 'react'
import type { IssueDto } from '../../shared/bridge'
import { useCreateDraftWorklog } from '../../shared/offline/draftMutations'
import { errorMessage } from '../../shared/offline/isNetworkError'
import { useCreateWorklog } from '../../shared/query/worklogMutations'
import { formatDay } from '../../shared/time/jira'
import { DatePopover } from '../../shared/ui/DatePickers'
import { ClockField } from './ClockField'
import { TicketField } from '../tickets/TicketPicker'
import type { FillGap, LivePreview } from '../timeline/records'
import { formatHoursMinutes } from './format'
import {
  QUICK_DURATIONS,
  clockAfter,
  durationMinutesOf,
  endsNextDay,
  formSpan,
  formTotalMinutes,
  formatClock,
  localDateTime,
  timesAfterSave,
  type FormTimes,
} from './dayRules'
import { useTimeInputMode } from './useTimeInputMode'

export interface AddEntryFormProps {
  /** Receives the saved entry's start in ms. */
  onSaved: (startedAtMs: number) => void
  onClose: () => void
  /**
   * Whether the host's panel shows the form (a host that mounts it only while shown leaves it out).
   * Each opening focuses the ticket field, and a form the user has not changed since it was made or
   * reset takes the current minute.
   */
  open?: boolean
  initialDate?: string
  initialStartTime?: string
  initialEndTime?: string
  initialDurationMinutes?: number
  /** A gap to fill: the form starts with its day, start, end and duration. */
  gap?: FillGap | null
  /**
   * The entry as typed so far, for the timeline's preview. The host passes it only while its panel is
   * open; when it stops (or the form goes away) the last listener is told null.
   */
  onPreviewChange?: (preview: LivePreview | null) => void
}

function dayFirst(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date)
  return m ? `${m[3]}/${m[2]}/${m[1]}` : date
}

interface Initial {
  date: string
  start: string
  end: string
  duration: string
}

function initialValues(props: AddEntryFormProps): Initial {
  const now = new Date()
  const gap = props.gap
  return {
    date: props.initialDate ?? gap?.dateStr ?? formatDay(now),
    start: props.initialStartTime ?? (gap ? formatClock(new Date(gap.gapStartTime)) : formatClock(now)),
    end: props.initialEndTime ?? (gap ? formatClock(new Date(gap.gapEndTime)) : formatClock(now)),
    duration: String(props.initialDurationMinutes ?? gap?.durationMinutes ?? 0),
  }
}

export function AddEntryForm(props: AddEntryFormProps) {
  const { onSaved, onClose, onPreviewChange, open = true } = props
  const [mode] = useTimeInputMode()
  const [initial] = useState(() => initialValues(props))
  const [ticket, setTicket] = useState<IssueDto | null>(null)
  const [date, setDate] = useState(initial.date)
  const [start, setStart] = useState(initial.start)
  const [end, setEnd] = useState(initial.end)
  const [duration, setDuration] = useState(initial.duration)
  const [comment, setComment] = useState('')
  const [error, setError] = useState<string | null>(null)
  const [ticketSerial, setTicketSerial] = useState(0)
  const [dateOpen, setDateOpen] = useState(false)
  const dateAnchor = useRef<HTMLInputElement>(null)
  const createWorklog = useCreateWorklog()
  const createDraft = useCreateDraftWorklog()
  // Set at the first click, before the writes' own state re-renders the button: a second click in
  // between must not book the entry twice.
  const saving = useRef(false)
  const [savingNow, setSavingNow] = useState(false)
  const busy = savingNow || createWorklog.isPending || createDraft.isPending
  /** The user changed something since the form was made or reset. */
  const edited = useRef(false)
  const edit =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      edited.current = true
      set(value)
    }

  // A host may keep the form mounted while its panel is closed, for hours: an untouched form takes the
  // minute of its opening, and the re-created ticket field takes the focus (it opens with the focus).
  const wasOpen = useRef(open)
  useEffect(() => {
    const opened = open && !wasOpen.current
    wasOpen.current = open
    if (!opened) return
    if (!edited.current) {
      const now = new Date()
      setDate(formatDay(now))
      setStart(formatClock(now))
      setEnd(formatClock(now))
    }
    setTicketSerial((n) => n + 1)
  }, [open])

  const times: FormTimes = { mode, date, start, end, duration }
  const total = formTotalMinutes(times)
  const nextDay = endsNextDay(times)

  // In duration mode the end follows the start and the duration.
  useEffect(() => {
    if (mode !== 'duration') return
    const minutes = durationMinutesOf(duration)
    if (minutes === null) return
    const next = clockAfter(date, start, minutes)
    if (next !== null) setEnd(next)
  }, [mode, date, start, duration])

  // The preview goes to the listener of the moment; the one that leaves is told null.
  useEffect(() => {
    if (!onPreviewChange) return
    const startAt = localDateTime(date, start)
    const endAt = localDateTime(date, end, endsNextDay({ mode: 'endtime', start, end }) ? 1 : 0)
    onPreviewChange(startAt && endAt ? { dateStr: date, startTime: startAt.getTime(), endTime: endAt.getTime() } : null)
  }, [onPreviewChange, date, start, end])
  useEffect(() => {
    if (!onPreviewChange) return
    return () => onPreviewChange(null)
  }, [onPreviewChange])

  const applyChip = (minutes: number) => {
    edited.current = true
    if (mode === 'endtime') {
      const next = clockAfter(date, start, minutes)
      if (next !== null) setEnd(next)
    } else {
      setDuration(String(minutes))
    }
  }

  const save = useCallback(async () => {
    if (saving.current) return
    setError(null)
    const span = formSpan({ mode, date, start, end, duration })
    if (!span) {
      setError('Invalid duration')
      return
    }
    const durationSec = Math.round((span.end.getTime() - span.start.getTime()) / 1000)
    const startedAtMs = span.start.getTime()
    const text = comment.trim() ? comment : null
    saving.current = true
    setSavingNow(true)
    try {
      if (ticket) await createWorklog.mutateAsync({ issueId: ticket.issueId, startedAtMs, durationSec, comment: text })
      else await createDraft.mutateAsync({ startedAtMs, durationSec, comment: text })
    } catch (failure) {
      setError(errorMessage(failure))
      return
    } finally {
      saving.current = false
      setSavingNow(false)
    }
    onSaved(startedAtMs)
    const next = timesAfterSave({ mode, date, start, end, duration }, span.end)
    setTicket(null)
    setComment('')
    setError(null)
    setTicketSerial((n) => n + 1)
    setDate(next.date)
    setStart(next.start)
    setEnd(next.end)
  }, [mode, date, start, end, duration, comment, ticket, createWorklog, createDraft, onSaved])

  const close = () => {
    const now = new Date()
    edited.current = false
    setTicket(null)
    setDate(formatDay(now))
    setStart(formatClock(now))
    setEnd(formatClock(now))
    setDuration('0')
    setComment('')
    setError(null)
    setTicketSerial((n) => n + 1)
    setDateOpen(false)
    onClose()
  }

  return (
    <Stack
      gap="sm"
      p="md"
      h="100%"
      data-testid="add-entry-form"
      onKeyDown={(event) => {
        // Escape anywhere in the form closes its panel, as the close button does (an open list of the
        // ticket field goes with it).
        if (event.key !== 'Escape' || event.defaultPrevented) return
        event.preventDefault()
        event.stopPropagation()
        close()
      }}
    >
      <Group justify="space-between" align="flex-start" wrap="nowrap">
        <div>
          <Text fw={700} size="lg">
            Add entry
          </Text>
          <Text size="xs" c="dimmed">
            Log time you’ve spend
          </Text>
        </div>
        <ActionIcon variant="subtle" aria-label="Close" onClick={close}>
          <IconX size={16} />
        </ActionIcon>
      </Group>

      <TicketField
        key={ticketSerial}
        value={ticket}
        onChange={edit(setTicket)}
        required
        autoFocus={open}
        selectedValuePreview
      />

      <TextInput
        ref={dateAnchor}
        label="Date"
        readOnly
        value={dayFirst(date)}
        rightSection={<IconCalendar size={16} />}
        onClick={() => setDateOpen((open) => !open)}
        styles={{ input: { cursor: 'pointer' } }}
      />
      <DatePopover
        open={dateOpen}
        anchorRef={dateAnchor}
        onClose={() => setDateOpen(false)}
        value={date}
        onChange={(day) => {
          edit(setDate)(day)
          setDateOpen(false)
        }}
      />

      <div>
        <Text size="sm" fw={500} mb={4}>
          {mode === 'endtime' ? 'Start & end time' : 'Start time & duration'}
        </Text>
        <Group gap={4} mb={6}>
          {QUICK_DURATIONS.map((chip) => (
            <Chip key={chip.label} size="xs" checked={false} onClick={() => applyChip(chip.minutes)} variant="outline">
              {chip.label}
            </Chip>
          ))}
        </Group>
        <Group gap={6} wrap="nowrap" align="center">
          <ClockField label="Start time" value={start} onChange={edit(setStart)} />
          <Text size="sm"> → </Text>
          {mode === 'endtime' ? (
            <ClockField label="End time" value={end} onChange={edit(setEnd)} />
          ) : (
            <NumberInput
              aria-label="Duration in minutes"
              value={duration === '' ? '' : Number.isNaN(Number(duration)) ? '' : Number(duration)}
              onChange={(value) => edit(setDuration)(String(value))}
              min={1}
              allowDecimal={false}
              allowNegative={false}
              suffix=" min"
              style={{ flex: 1 }}
            />
          )}
        </Group>
        {nextDay && (
          <Text size="xs" c="orange" mt={4} data-testid="next-day-notice">
            End time is on the next day
          </Text>
        )}
      </div>

      <Textarea
        label="Comment (optional)"
        minRows={2}
        autosize
        value={comment}
        onChange={(e) => edit(setComment)(e.currentTarget.value)}
      />

      {error && (
        <Alert color="red" variant="light" data-testid="form-error">
          {error}
        </Alert>
      )}

      <div style={{ flex: 1 }} />
      <Group justify="space-between" align="center" wrap="nowrap">
        <div>
          <Text size="xs" c="dimmed">
            Total duration
          </Text>
          <Text fw={700} data-testid="form-total">
            {total > 0 ? formatHoursMinutes(total * 60) : '—'}
          </Text>
        </div>
        <Button
          onClick={() => {
            void save()
          }}
          loading={busy}
          disabled={busy}
        >
          {ticket ? 'Save entry' : 'Save draft'}
        </Button>
      </Group>
    </Stack>
  )
}
