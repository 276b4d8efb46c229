// The time log's periods: the presets, their local bounds and query dates, and the day headings.
import { formatDay, toJqlDates } from '../../shared/time/jira'
import { parseDayText } from '../../shared/ui/monthGrid'

export type TimeLogPreset = 'today' | 'yesterday' | 'thisweek' | 'thismonth' | 'lastmonth' | 'ytd' | 'custom'

export const TIME_LOG_PRESETS: readonly { id: TimeLogPreset; label: string }[] = [
  { id: 'today', label: 'Today' },
  { id: 'yesterday', label: 'Yesterday' },
  { id: 'thisweek', label: 'This Week' },
  { id: 'thismonth', label: 'This Month' },
  { id: 'lastmonth', label: 'Last Month' },
  { id: 'ytd', label: 'Year to Date' },
  { id: 'custom', label: 'Custom Range' },
]

export interface TimeLogRange {
  /** 00:00:00.000 of the first day and 23:59:59.999 of the last, local time. */
  start: Date
  end: Date
  /** The padded query dates of the period. */
  startDate: string
  endDate: string
}

const dayStart = (y: number, m: number, d: number) => new Date(y, m, d, 0, 0, 0, 0)
const dayEnd = (y: number, m: number, d: number) => new Date(y, m, d, 23, 59, 59, 999)

/**
 * The local period of a preset on the day `today` ("YYYY-MM-DD"). Weeks run Sunday to Saturday. A
 * custom period without a start begins on the 1st of today's month, without an end it ends today.
 */
export function timeLogPresetRange(
  preset: TimeLogPreset,
  today: string,
  customStart = '',
  customEnd = '',
): TimeLogRange {
  const now = parseDayText(today) ?? new Date()
  const y = now.getFullYear()
  const m = now.getMonth()
  const d = now.getDate()
  let first: [number, number, number]
  let last: [number, number, number]
  switch (preset) {
    case 'yesterday':
      first = last = [y, m, d - 1]
      break
    case 'thisweek':
      first = [y, m, d - now.getDay()]
      last = [y, m, d - now.getDay() + 6]
      break
    case 'thismonth':
      first = [y, m, 1]
      last = [y, m + 1, 0]
      break
    case 'lastmonth':
      first = [y, m - 1, 1]
      last = [y, m, 0]
      break
    case 'ytd':
      first = [y, 0, 1]
      last = [y, m, d]
      break
    case 'custom': {
      const from = parseDayText(customStart) ?? new Date(y, m, 1)
      const to = parseDayText(customEnd) ?? now
      first = [from.getFullYear(), from.getMonth(), from.getDate()]
      last = [to.getFullYear(), to.getMonth(), to.getDate()]
      break
    }
    default:
      first = last = [y, m, d]
  }
  const start = dayStart(...first)
  const end = dayEnd(...last)
  return { start, end, ...toJqlDates(start, end) }
}

/** Whether the period's first and last instants fall on the same local day. */
export function isSingleDay(range: Pick<TimeLogRange, 'start' | 'end'>): boolean {
  return formatDay(range.start) === formatDay(range.end)
}

const HEADING = new Intl.DateTimeFormat('en-GB', { weekday: 'long', day: 'numeric', month: 'numeric', year: 'numeric' })

/** A day group's heading, e.g. "Thursday, 17/12/2026" (en-GB: the long weekday and the numeric date). */
export function formatDayHeading(day: Date): string {
  return HEADING.format(day)
}
