// The figures of the reports screen, kept free of React so that the date rules can be checked in
// several time zones: the period of a preset or a custom range, the hours of each day, the time per
// issue and the summary cards.
import { entryDurationSec, isIssueClosed, type TimeLogEntry } from '../../shared/query/entries'
import { formatDay, toJqlDates } from '../../shared/time/jira'

export type ReportPeriodId = 'thisweek' | 'thismonth' | 'lastmonth' | 'thisyear' | 'custom'

/** The period select's choices, in their order. */
export const REPORT_PERIODS: readonly { value: ReportPeriodId; label: string }[] = [
  { value: 'thisweek', label: 'This week' },
  { value: 'thismonth', label: 'This month' },
  { value: 'lastmonth', label: 'Last month' },
  { value: 'thisyear', label: 'This year' },
  { value: 'custom', label: 'Custom range' },
]

export interface ReportPeriod {
  /** The first millisecond of the period's first local day. */
  start: Date
  /** The last millisecond of its last local day. */
  end: Date
  /** The padded query dates of the range read. */
  startDate: string
  endDate: string
}

export interface DailyHoursPoint {
  date: string
  label: string
  seconds: number
  hours: number
  isWeekend: boolean
  isHoliday: boolean
}

export interface IssueBreakdownRow {
  issueKey: string
  summary: string
  isClosed: boolean
  totalSeconds: number
  /** The latest start among the row's entries. */
  lastLogged: Date
}

/** The key of the one row all drafts share. */
export const DRAFT_BUCKET_KEY = '__draft__'

const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/

/** A "YYYY-MM-DD" text as the local midnight of that day, or null when it names no real day. */
export function parseDayText(text: string): Date | null {
  const m = DAY_TEXT.exec(text)
  if (!m) return null
  const year = Number(m[1])
  const month = Number(m[2]) - 1
  const day = Number(m[3])
  const date = new Date(year, month, day)
  if (date.getFullYear() !== year || date.getMonth() !== month || date.getDate() !== day) return null
  return date
}

function endOfDay(day: Date): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), 23, 59, 59, 999)
}

function periodOf(first: Date, last: Date): ReportPeriod {
  const start = new Date(first.getFullYear(), first.getMonth(), first.getDate())
  const end = endOfDay(last)
  return { start, end, ...toJqlDates(start, new Date(last.getFullYear(), last.getMonth(), last.getDate())) }
}

/**
 * The period of a choice, in local time. `today` is "YYYY-MM-DD"; weeks run Sunday to Saturday. A
 * custom range whose texts are not days, or whose end lies before its start, falls back to today.
 */
export function reportPeriodRange(
  id: ReportPeriodId,
  today: string,
  customStart: string,
  customEnd: string,
): ReportPeriod {
  const now = parseDayText(today) ?? new Date(new Date().setHours(0, 0, 0, 0))
  const y = now.getFullYear()
  const m = now.getMonth()
  switch (id) {
    case 'thisweek': {
      const first = new Date(y, m, now.getDate() - now.getDay())
      return periodOf(first, new Date(first.getFullYear(), first.getMonth(), first.getDate() + 6))
    }
    case 'thismonth':
      return periodOf(new Date(y, m, 1), new Date(y, m + 1, 0))
    case 'lastmonth':
      return periodOf(new Date(y, m - 1, 1), new Date(y, m, 0))
    case 'thisyear':
      return periodOf(new Date(y, 0, 1), new Date(y, 11, 31))
    case 'custom': {
      const first = parseDayText(customStart) ?? now
      const last = parseDayText(customEnd) ?? now
      return last < first ? periodOf(first, first) : periodOf(first, last)
    }
  }
}

const pad2 = (n: number) => (n < 10 ? `0${n}` : String(n))

/** "DD/MM/YYYY" of a local day. */
export function formatDayFirst(day: Date): string {
  return `${pad2(day.getDate())}/${pad2(day.getMonth() + 1)}/${day.getFullYear()}`
}

/** The preset text of a period: its first and last day joined by an arrow. */
export function periodRangeText(period: Pick<ReportPeriod, 'start' | 'end'>): string {
  return `${formatDayFirst(period.start)} → ${formatDayFirst(period.end)}`
}

export const roundHours = (seconds: number) => Math.round((seconds / 3600) * 100) / 100

/**
 * One point per local day of the period, each with the time of the entries that start on it; a day
 * is counted as a calendar day, so the DST days are one point each.
 */
export function dailyHoursSeries(
  start: Date,
  end: Date,
  entries: readonly TimeLogEntry[],
  holidays: ReadonlySet<string>,
): DailyHoursPoint[] {
  const points: DailyHoursPoint[] = []
  const byDate = new Map<string, DailyHoursPoint>()
  const last = new Date(end.getFullYear(), end.getMonth(), end.getDate())
  for (let day = new Date(start.getFullYear(), start.getMonth(), start.getDate()), i = 0; day <= last; i++) {
    const date = formatDay(day)
    const weekday = day.getDay()
    const point: DailyHoursPoint = {
      date,
      label: `${pad2(day.getDate())}/${pad2(day.getMonth() + 1)}`,
      seconds: 0,
      hours: 0,
      isWeekend: weekday === 0 || weekday === 6,
      isHoliday: holidays.has(date),
    }
    points.push(point)
    byDate.set(date, point)
    day = new Date(start.getFullYear(), start.getMonth(), start.getDate() + i + 1)
  }
  for (const entry of entries) {
    const point = byDate.get(formatDay(entry.started))
    if (!point) continue
    point.seconds += entryDurationSec(entry)
  }
  for (const point of points) point.hours = roundHours(point.seconds)
  return points
}

/** The time per issue, largest first (equal totals: the row made first), all drafts in one last row. */
export function issueBreakdown(entries: readonly TimeLogEntry[]): IssueBreakdownRow[] {
  const rows = new Map<string, IssueBreakdownRow>()
  let drafts: IssueBreakdownRow | null = null
  for (const entry of entries) {
    const seconds = entryDurationSec(entry)
    let row: IssueBreakdownRow | undefined
    if (entry.kind === 'draft') {
      drafts ??= {
        issueKey: DRAFT_BUCKET_KEY,
        summary: 'Unassigned drafts',
        isClosed: false,
        totalSeconds: 0,
        lastLogged: entry.started,
      }
      row = drafts
    } else {
      row = rows.get(entry.issue.issueKey)
      if (!row) {
        row = {
          issueKey: entry.issue.issueKey,
          summary: entry.issue.summary,
          isClosed: isIssueClosed(entry.issue),
          totalSeconds: 0,
          lastLogged: entry.started,
        }
        rows.set(row.issueKey, row)
      }
    }
    row.totalSeconds += seconds
    if (entry.started > row.lastLogged) row.lastLogged = entry.started
  }
  // Array sort is stable: equal totals keep their order of creation.
  const ordered = [...rows.values()].sort((a, b) => b.totalSeconds - a.totalSeconds)
  if (drafts) ordered.push(drafts)
  return ordered
}

export interface ReportSummary {
  totalSeconds: number
  daysWorked: number
  issuesTouched: number
}

export function reportSummary(entries: readonly TimeLogEntry[]): ReportSummary {
  let totalSeconds = 0
  const days = new Set<string>()
  const keys = new Set<string>()
  let hasDraft = false
  for (const entry of entries) {
    totalSeconds += entryDurationSec(entry)
    days.add(formatDay(entry.started))
    if (entry.kind === 'jira') keys.add(entry.issue.issueKey)
    else hasDraft = true
  }
  return { totalSeconds, daysWorked: days.size, issuesTouched: keys.size + (hasDraft ? 1 : 0) }
}

/**
 * The earnings of a total as money, or null when no card is shown (no positive rate, no currency).
 * A currency that is not an ISO code (the settings file holds free text) shows the amount followed
 * by the code rather than failing.
 */
export function formatEarnings(
  totalSeconds: number,
  hourlyRate: number | null | undefined,
  currency: string | null | undefined,
): string | null {
  if (!(typeof hourlyRate === 'number' && hourlyRate > 0) || !currency || !currency.trim()) return null
  const amount = (totalSeconds / 3600) * hourlyRate
  try {
    return new Intl.NumberFormat(undefined, { style: 'currency', currency: currency.trim() }).format(amount)
  } catch {
    return `${new Intl.NumberFormat(undefined, { maximumFractionDigits: 2, minimumFractionDigits: 2 }).format(amount)} ${currency.trim()}`
  }
}

/** The tooltip's title of a day: a holiday wins over a weekend. */
export function dayTooltipTitle(point: Pick<DailyHoursPoint, 'date' | 'isWeekend' | 'isHoliday'>): string {
  const day = parseDayText(point.date)
  const text = day ? formatDayFirst(day) : point.date
  if (point.isHoliday) return `${text} · Holiday`
  if (point.isWeekend) return `${text} · Weekend`
  return text
}

/** Which background band a day carries, if any. */
export function dayBand(point: Pick<DailyHoursPoint, 'isWeekend' | 'isHoliday'>): 'holiday' | 'weekend' | null {
  if (point.isHoliday) return 'holiday'
  if (point.isWeekend) return 'weekend'
  return null
}
