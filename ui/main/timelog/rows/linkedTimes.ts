// The linked start, end and duration texts of an entry row, and what leaving them commits. Pure, so
// that the rules can be checked without a screen.
import { formatClockTime, parseDurationText } from '../../../shared/time/clockText'
import { filterTimeInput, formatDuration } from '../../../shared/time/jira'
import { parseClockTime } from '../../tracker/clock'
import { parseDayText } from '../../../shared/ui/monthGrid'

export type LastTyped = 'range' | 'duration' | null

export interface TimeTexts {
  start: string
  end: string
  duration: string
  lastTyped: LastTyped
}

const DAY_MINUTES = 24 * 60
const two = (n: number) => String(n).padStart(2, '0')

/** The texts an entry shows: its local start, its end and its duration. */
export function textsOf(startedAtMs: number, durationSec: number): TimeTexts {
  return {
    start: formatClockTime(new Date(startedAtMs)),
    end: formatClockTime(new Date(startedAtMs + durationSec * 1000)),
    duration: formatDuration(durationSec),
    lastTyped: null,
  }
}

function minutesOf(text: string): number | null {
  const time = parseClockTime(text)
  return time ? time.hours * 60 + time.minutes : null
}

/** Minutes from start to end, a day added when the end is not later than the start. */
function spanMinutes(start: number, end: number): number {
  return end - start + (end <= start ? DAY_MINUTES : 0)
}

export type FieldName = 'start' | 'end' | 'duration'

/**
 * The texts after typing into one field. A start or end is cleaned and, when both times read, gives
 * the duration; a duration, when it and the start read, gives the end (modulo a day).
 */
export function typeInto(texts: TimeTexts, field: FieldName, typed: string): TimeTexts {
  if (field === 'duration') {
    const next: TimeTexts = { ...texts, duration: typed, lastTyped: 'duration' }
    const start = minutesOf(next.start)
    const seconds = parseDurationText(typed)
    if (start !== null && seconds !== null) {
      const end = (start + Math.floor(seconds / 60)) % DAY_MINUTES
      next.end = `${two(Math.floor(end / 60))}:${two(end % 60)}`
    }
    return next
  }
  const next: TimeTexts = { ...texts, [field]: filterTimeInput(typed), lastTyped: 'range' }
  const start = minutesOf(next.start)
  const end = minutesOf(next.end)
  if (start !== null && end !== null) {
    const span = spanMinutes(start, end)
    if (span > 0) next.duration = formatDuration(span * 60)
  }
  return next
}

/** Whether the end, by the clock, comes before the start (it is on the next day). */
export function endsNextDay(texts: Pick<TimeTexts, 'start' | 'end'>): boolean {
  const start = minutesOf(texts.start)
  const end = minutesOf(texts.end)
  return start !== null && end !== null && end < start
}

export interface RangeChange {
  startedAtMs: number
  durationSec: number
  /** The two times as "HH:MM". */
  start: string
  end: string
}

/**
 * The start and duration the start and end texts mean on the entry's local day: the start at the
 * typed time (seconds 0), the end on the same day or, when it is not later, the next. Null when
 * either text does not read.
 */
export function rangeChangeOf(entryStart: Date, texts: Pick<TimeTexts, 'start' | 'end'>): RangeChange | null {
  const start = parseClockTime(texts.start)
  const end = parseClockTime(texts.end)
  if (!start || !end) return null
  const y = entryStart.getFullYear()
  const m = entryStart.getMonth()
  const d = entryStart.getDate()
  const from = new Date(y, m, d, start.hours, start.minutes, 0, 0)
  let to = new Date(y, m, d, end.hours, end.minutes, 0, 0)
  if (to.getTime() <= from.getTime()) to = new Date(y, m, d + 1, end.hours, end.minutes, 0, 0)
  return {
    startedAtMs: from.getTime(),
    durationSec: Math.round((to.getTime() - from.getTime()) / 1000),
    start: `${two(start.hours)}:${two(start.minutes)}`,
    end: `${two(end.hours)}:${two(end.minutes)}`,
  }
}

/** The picked day ("YYYY-MM-DD") at the entry's start time of day (ms 0); null for a text that is not a day. */
export function startOnDay(entryStart: Date, day: string): number | null {
  const picked = parseDayText(day)
  if (!picked) return null
  return new Date(
    picked.getFullYear(),
    picked.getMonth(),
    picked.getDate(),
    entryStart.getHours(),
    entryStart.getMinutes(),
    entryStart.getSeconds(),
    0,
  ).getTime()
}
