// Working days: a weekday mask (bit d set when weekday d works, Sunday = 0), the user's free days and
// public holidays, counted over calendar days of the local zone.

export const DEFAULT_WORKING_DAYS = 62

export interface WeekConfig {
  weekdaysMask: number
  /** "YYYY-MM-DD" days off. */
  freeDays: ReadonlySet<string>
  holidays: ReadonlySet<string>
}

export const DEFAULT_WEEK_CONFIG: WeekConfig = {
  weekdaysMask: DEFAULT_WORKING_DAYS,
  freeDays: new Set(),
  holidays: new Set(),
}

export function isWeekdayInMask(mask: number, weekday: number): boolean {
  return ((mask >> weekday) & 1) === 1
}

/** The local calendar day of a date, "YYYY-MM-DD". */
export function dayKey(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0')
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

export function isWorkingDay(day: Date, config: WeekConfig): boolean {
  const key = dayKey(day)
  return isWeekdayInMask(config.weekdaysMask, day.getDay()) && !config.freeDays.has(key) && !config.holidays.has(key)
}

/** Local midnight of the day of a date. */
function startOfDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate())
}

/** The working days from the day of `from` to the day of `to`, both included; 0 when from is later. */
export function countWorkingDays(from: Date, to: Date, config: WeekConfig): number {
  const last = startOfDay(to)
  let count = 0
  // Stepping by calendar date (not by 24 h) keeps daylight-saving days whole.
  for (let day = startOfDay(from); day <= last; day = new Date(day.getFullYear(), day.getMonth(), day.getDate() + 1)) {
    if (isWorkingDay(day, config)) count += 1
  }
  return count
}

/** The working days of a whole month (month 1 to 12). */
export function workingDaysInMonth(year: number, month: number, config: WeekConfig): number {
  return countWorkingDays(new Date(year, month - 1, 1), new Date(year, month, 0), config)
}

/**
 * The working days from the 1st of the month to today, or to the month's last day when today is
 * later; 0 when today is before the month.
 */
export function workingDaysElapsed(year: number, month: number, today: Date, config: WeekConfig): number {
  const first = new Date(year, month - 1, 1)
  const last = new Date(year, month, 0)
  if (startOfDay(today) < first) return 0
  return countWorkingDays(first, startOfDay(today) > last ? last : today, config)
}
