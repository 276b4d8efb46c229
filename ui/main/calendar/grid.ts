// The calendar's arithmetic: the Monday-first month grid, which months a year offers, how full a card
// is against its goal, the logged time per day and per month, and how far the grids shrink beside
// the day drawer. Days are local calendar days throughout.
import { entryDurationSec, type TimeLogEntry } from '../../shared/query/entries'
import { formatDay } from '../../shared/time/jira'
import { MONTH_NAMES, parseDayText } from '../../shared/ui/monthGrid'

export { MONTH_NAMES }
export const MONTH_SHORT = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'] as const
export const WEEKDAY_HEADINGS = ['MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT', 'SUN'] as const

export const DRAWER_WIDTH = 318
export const CARD_EXIT_MS = 220
export const CARD_ENTER_MS = 260
export const FORCE_CLICK_GUARD_MS = 700

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month + 1, 0).getDate()
}

/** Monday 0 to Sunday 6. */
export function mondayIndex(date: Date): number {
  return (date.getDay() + 6) % 7
}

/**
 * The month grid's cells (month 0 to 11), Monday first: null for the empty cells before day 1 and
 * after the last day, else the day of the month; whole weeks (35 or 42 cells, 28 for a February
 * that starts on a Monday).
 */
export function monthGridCells(year: number, month: number): (number | null)[] {
  const offset = mondayIndex(new Date(year, month, 1))
  const days = daysInMonth(year, month)
  const cells = Math.ceil((offset + days) / 7) * 7
  return Array.from({ length: cells }, (_, index) => {
    const day = index - offset + 1
    return day >= 1 && day <= days ? day : null
  })
}

/** The months a year offers (0 to 11): all twelve for a past year, January to today's month for today's year. */
export function offeredMonths(year: number, today: Date): number[] {
  const last = year < today.getFullYear() ? 11 : year === today.getFullYear() ? today.getMonth() : -1
  return Array.from({ length: last + 1 }, (_, month) => month)
}

/** "YYYY-MM-DD" of a day of a month (0 to 11). */
export function dateKeyOf(year: number, month: number, day: number): string {
  return formatDay(new Date(year, month, day))
}

/** Saturday, Sunday, a free day or a holiday: the user's weekday mask plays no part in the grid. */
export function isOffDay(date: Date, isFree: boolean, isHoliday: boolean): boolean {
  const weekday = date.getDay()
  return weekday === 0 || weekday === 6 || isFree || isHoliday
}

export type CardBorder = 'selected' | 'neutral' | 'strong' | 'soft'

export interface CardFill {
  /** The palette colour the card is drawn in. */
  colour: 'primary' | 'secondary'
  ratio: number
  /** 0 when nothing is logged, else 0.08 + ratio × 0.92. */
  opacity: number
  /** selected 50 %, nothing logged the neutral border, goal reached 35 %, else 12 % of the colour. */
  border: CardBorder
  /** The day or month label in the colour's dark shade. */
  darkLabel: boolean
}

/** How a card shows its logged time against its goal. */
export function cardFill(loggedSeconds: number, goalSeconds: number, offDay: boolean, selected = false): CardFill {
  const ratio = goalSeconds > 0 ? Math.min(loggedSeconds / goalSeconds, 1) : 0
  const opacity = loggedSeconds > 0 ? 0.08 + ratio * 0.92 : 0
  const border: CardBorder = selected ? 'selected' : loggedSeconds <= 0 ? 'neutral' : ratio >= 1 ? 'strong' : 'soft'
  return { colour: offDay ? 'secondary' : 'primary', ratio, opacity, border, darkLabel: ratio >= 0.5 }
}

/** The border's share of the card's colour, in per cent; null for the neutral border. */
export const BORDER_PERCENT: Record<CardBorder, number | null> = { selected: 50, neutral: null, strong: 35, soft: 12 }

function entryStart(entry: TimeLogEntry): Date {
  return entry.started
}

/** Logged seconds by local day ("YYYY-MM-DD"). */
export function secondsByDay(entries: readonly TimeLogEntry[]): Map<string, number> {
  const sums = new Map<string, number>()
  for (const entry of entries) {
    const key = formatDay(entryStart(entry))
    sums.set(key, (sums.get(key) ?? 0) + entryDurationSec(entry))
  }
  return sums
}

/** Logged seconds by local month (0 to 11) of one year. */
export function secondsByMonth(entries: readonly TimeLogEntry[], year: number): number[] {
  const sums = Array.from({ length: 12 }, () => 0)
  for (const entry of entries) {
    const start = entryStart(entry)
    if (start.getFullYear() === year) sums[start.getMonth()]! += entryDurationSec(entry)
  }
  return sums
}

/** How far the grids shrink while the drawer is open, from the calendar screen's own width. */
export function drawerShrink(width: number): number {
  if (width <= 0) return 1
  return Math.max((width - (DRAWER_WIDTH + 8)) / width, 0.5)
}

/** Whether a timer started on the local day of `key`. */
export function startedOnDay(startedAt: number | null | undefined, key: string): boolean {
  return typeof startedAt === 'number' && formatDay(new Date(startedAt)) === key
}

/** Whether a timer started in the month (0 to 11) of the year. */
export function startedInMonth(startedAt: number | null | undefined, year: number, month: number): boolean {
  if (typeof startedAt !== 'number') return false
  const date = new Date(startedAt)
  return date.getFullYear() === year && date.getMonth() === month
}

/** The local midnight of a "YYYY-MM-DD" key the screens made themselves. */
export function dayOfKey(key: string): Date {
  return parseDayText(key) ?? new Date(Number.NaN)
}
