// The day grid of the date pickers: weeks drawn Monday first.

/** The column headings, Monday first. */
export const WEEKDAY_HEADINGS = ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'] as const

export const MONTH_NAMES = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
] as const

/**
 * The days shown for a month (month 0 to 11): from the Monday on or before the first of the month,
 * six weeks, cut to five when the sixth week lies wholly in the next month. Local midnights.
 */
export function monthGridDays(year: number, month: number): Date[] {
  const first = new Date(year, month, 1)
  const back = (first.getDay() + 6) % 7
  const days: Date[] = []
  for (let i = 0; i < 42; i += 1) days.push(new Date(year, month, 1 - back + i))
  const sixthWeekOutside = days.slice(35).every((day) => day.getMonth() !== month)
  return sixthWeekOutside ? days.slice(0, 35) : days
}

/** "MMMM YYYY" */
export function monthTitle(year: number, month: number): string {
  return `${MONTH_NAMES[month]} ${year}`
}

const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/

/** A "YYYY-MM-DD" text as a local midnight, or null when it is not a real day. */
export function parseDayText(text: string | null | undefined): Date | null {
  const match = DAY_TEXT.exec(text ?? '')
  if (!match) return null
  const year = Number(match[1])
  const month = Number(match[2]) - 1
  const day = Number(match[3])
  const date = new Date(year, month, day)
  return date.getFullYear() === year && date.getMonth() === month && date.getDate() === day ? date : null
}

/** "DD/MM/YYYY" of a local day. */
export function formatDayDmy(date: Date): string {
  const two = (n: number) => String(n).padStart(2, '0')
  return `${two(date.getDate())}/${two(date.getMonth() + 1)}/${date.getFullYear()}`
}

export function sameDay(a: Date | null, b: Date | null): boolean {
  return (
    a !== null &&
    b !== null &&
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate()
  )
}
