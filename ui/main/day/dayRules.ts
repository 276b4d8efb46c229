// The rules of the day drawer and the add-entry form, free of React: the gaps of a day that look like
// forgotten work, the quick durations, the minute steps that carry into the hour, and the form's
// total and saved span. Day arithmetic is by calendar day, so a DST night is counted as it was lived.
import { entryDurationSec, type TimeLogEntry } from '../../shared/query/entries'
import { formatDay } from '../../shared/time/jira'

export interface DayGap {
  /** "HH:mm": where the work before the gap ended. */
  gapStartTime: string
  /** "HH:mm": where the next entry starts. */
  gapEndTime: string
  gapMinutes: number
  durationMinutes: number
  /** The day, "YYYY-MM-DD". */
  dateStr: string
  /** ms since the epoch of both ends. */
  startMs: number
  endMs: number
  /** The index, in the day's sorted entries, of the row the marker follows. */
  afterIndex: number
}

/** A gap counts when it lasts more than this many minutes... */
export const GAP_MIN_MINUTES = 15
/** ...and less than this many. */
export const GAP_MAX_MINUTES = 90

export const QUICK_DURATIONS: readonly { label: string; minutes: number }[] = [
  { label: '15m', minutes: 15 },
  { label: '30m', minutes: 30 },
  { label: '1h', minutes: 60 },
  { label: '2h', minutes: 120 },
  { label: '4h', minutes: 240 },
  { label: '8h', minutes: 480 },
]

const pad2 = (n: number) => (n < 10 ? `0${n}` : String(n))

/** "HH:mm" of a local time. */
export function formatClock(at: Date): string {
  return `${pad2(at.getHours())}:${pad2(at.getMinutes())}`
}

/** The entries whose local start falls on the day, earliest first. */
export function dayEntriesOf(entries: readonly TimeLogEntry[], dateKey: string | null): TimeLogEntry[] {
  if (!dateKey) return []
  return entries
    .filter((entry) => formatDay(entry.started) === dateKey)
    .sort((a, b) => a.started.getTime() - b.started.getTime())
}

/**
 * The gaps between a day's entries (sorted, earliest first) that look like forgotten work: none when
 * fewer than two entries or the goal is met. Each gap runs from the latest end reached so far (not
 * just the previous entry's end, so an entry inside a longer one makes no false gap) to the next
 * start, and follows the row just before that start.
 */
export function computeDayGaps(dayEntries: readonly TimeLogEntry[], dailyGoalSec: number, dateStr: string): DayGap[] {
  if (dayEntries.length < 2) return []
  const total = dayEntries.reduce((sum, entry) => sum + entryDurationSec(entry), 0)
  if (total >= dailyGoalSec) return []
  const gaps: DayGap[] = []
  let latestEnd = dayEntries[0]!.started.getTime() + entryDurationSec(dayEntries[0]!) * 1000
  for (let i = 1; i < dayEntries.length; i++) {
    const entry = dayEntries[i]!
    const start = entry.started.getTime()
    const minutes = Math.floor((start - latestEnd) / 60_000)
    if (minutes > GAP_MIN_MINUTES && minutes < GAP_MAX_MINUTES) {
      gaps.push({
        gapStartTime: formatClock(new Date(latestEnd)),
        gapEndTime: formatClock(entry.started),
        gapMinutes: minutes,
        durationMinutes: minutes,
        dateStr,
        startMs: latestEnd,
        endMs: start,
        afterIndex: i - 1,
      })
    }
    latestEnd = Math.max(latestEnd, start + entryDurationSec(entry) * 1000)
  }
  return gaps
}

const CLOCK = /^(\d{1,2}):(\d{2})$/

/** Hours and minutes of an "HH:mm" text, or null. */
export function parseClock(text: string): { h: number; m: number } | null {
  const match = CLOCK.exec(text.trim())
  if (!match) return null
  const h = Number(match[1])
  const m = Number(match[2])
  return h < 24 && m < 60 ? { h, m } : null
}

/**
 * A time field's change with the minute step carried into the hour: minutes that wrapped from 59 to
 * 00 with the hour unchanged raise the hour, from 00 to 59 lower it (23:59 up is 00:00).
 */
export function carryTimeStep(previous: string, next: string): string {
  const before = parseClock(previous)
  const after = parseClock(next)
  if (!before || !after || before.h !== after.h) return next
  if (before.m === 59 && after.m === 0) return `${pad2((after.h + 1) % 24)}:00`
  if (before.m === 0 && after.m === 59) return `${pad2((after.h + 23) % 24)}:59`
  return next
}

export type TimeInputMode = 'endtime' | 'duration'

export interface FormTimes {
  mode: TimeInputMode
  /** "YYYY-MM-DD" */
  date: string
  start: string
  end: string
  /** Whole minutes as typed. */
  duration: string
}

/** The local time of a day text and a clock text, `addDays` calendar days later; null when either is not valid. */
export function localDateTime(date: string, clock: string, addDays = 0): Date | null {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date)
  const time = parseClock(clock)
  if (!day || !time) return null
  const at = new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]) + addDays, time.h, time.m, 0, 0)
  return Number.isNaN(at.getTime()) ? null : at
}

/** A duration text as whole minutes, or null when it is not a whole number of at least 0. */
export function durationMinutesOf(text: string): number | null {
  const trimmed = text.trim()
  return /^\d+$/.test(trimmed) ? Number(trimmed) : null
}

/** True in "endtime" mode while the end lies before the start on the same date. */
export function endsNextDay(times: Pick<FormTimes, 'mode' | 'start' | 'end'>): boolean {
  if (times.mode !== 'endtime') return false
  const start = parseClock(times.start)
  const end = parseClock(times.end)
  return Boolean(start && end && end.h * 60 + end.m < start.h * 60 + start.m)
}

/** The entry's start and end as local times, or null when the times do not make a positive span. */
export function formSpan(times: FormTimes): { start: Date; end: Date } | null {
  const start = localDateTime(times.date, times.start)
  if (!start) return null
  let end: Date | null
  if (times.mode === 'endtime') {
    end = localDateTime(times.date, times.end, endsNextDay(times) ? 1 : 0)
  } else {
    const minutes = durationMinutesOf(times.duration)
    end = minutes === null ? null : new Date(start.getTime() + minutes * 60_000)
  }
  if (!end || !(end.getTime() > start.getTime())) return null
  return { start, end }
}

/** The form's total in whole minutes (0 when the times make no positive span). */
export function formTotalMinutes(times: FormTimes): number {
  if (times.mode === 'duration') return durationMinutesOf(times.duration) ?? 0
  const span = formSpan(times)
  return span ? Math.floor((span.end.getTime() - span.start.getTime()) / 60_000) : 0
}

/** The clock text `minutes` after a start on a date (the end of a chip or a duration). */
export function clockAfter(date: string, start: string, minutes: number): string | null {
  const at = localDateTime(date, start)
  return at ? formatClock(new Date(at.getTime() + minutes * 60_000)) : null
}

/** Where the form stands after a save: the next entry starts where the saved one ended. */
export function timesAfterSave(times: FormTimes, savedEnd: Date): FormTimes {
  const start = formatClock(savedEnd)
  const date = formatDay(savedEnd)
  return {
    ...times,
    date,
    start,
    end: times.mode === 'endtime' ? (clockAfter(date, start, 15) ?? times.end) : times.end,
  }
}
