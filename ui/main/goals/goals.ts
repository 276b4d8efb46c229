// The goals screen's figures: the month's working days against the daily goal, what was expected by
// today and what was logged, and the cumulative pace of both over the month.
import { formatDay } from '../../shared/time/jira'
import { isWorkingDay, workingDaysElapsed, workingDaysInMonth, type WeekConfig } from '../../shared/config/workingDays'

export interface GoalsInput {
  year: number
  /** 0 to 11 */
  month: number
  today: Date
  dailyGoalHours: number
  week: WeekConfig
  /** The month's logged seconds, without a running timer. */
  monthLoggedSeconds: number
}

export interface GoalsFigures {
  /** Working days of the month (D). */
  workingDays: number
  /** Working days from the 1st up to and including today (N). */
  elapsedDays: number
  dailyGoalSeconds: number
  monthGoalSeconds: number
  expectedSeconds: number
  loggedSeconds: number
  /** logged − expected */
  differenceSeconds: number
  remainingDays: number
}

export function goalsFigures(input: GoalsInput): GoalsFigures {
  const dailyGoalSeconds = input.dailyGoalHours * 3600
  const workingDays = workingDaysInMonth(input.year, input.month + 1, input.week)
  const elapsedDays = workingDaysElapsed(input.year, input.month + 1, input.today, input.week)
  const expectedSeconds = elapsedDays * dailyGoalSeconds
  return {
    workingDays,
    elapsedDays,
    dailyGoalSeconds,
    monthGoalSeconds: workingDays * dailyGoalSeconds,
    expectedSeconds,
    loggedSeconds: input.monthLoggedSeconds,
    differenceSeconds: input.monthLoggedSeconds - expectedSeconds,
    remainingDays: workingDays - elapsedDays,
  }
}

export interface PacePoint {
  /** 1 to the month's length */
  day: number
  /** Cumulative expected hours, one decimal. */
  expected: number
  /** Cumulative logged hours, one decimal; null after today. */
  logged: number | null
}

export interface PaceInput {
  year: number
  month: number
  today: Date
  dailyGoalSeconds: number
  week: WeekConfig
  /** Logged seconds by local day "YYYY-MM-DD". */
  loggedByDay: ReadonlyMap<string, number>
  /** A running timer's seconds, added on today. */
  liveSeconds: number
}

const tenths = (seconds: number) => Math.round((seconds / 3600) * 10) / 10

/** One point per day of the month: expected grows on working days only, logged stops at today. */
export function paceTrendSeries(input: PaceInput): PacePoint[] {
  const todayKey = formatDay(input.today)
  const length = new Date(input.year, input.month + 1, 0).getDate()
  let expected = 0
  let logged = 0
  const points: PacePoint[] = []
  for (let day = 1; day <= length; day += 1) {
    const date = new Date(input.year, input.month, day)
    const key = formatDay(date)
    if (isWorkingDay(date, input.week)) expected += input.dailyGoalSeconds
    logged += input.loggedByDay.get(key) ?? 0
    if (key === todayKey) logged += input.liveSeconds
    points.push({ day, expected: tenths(expected), logged: key > todayKey ? null : tenths(logged) })
  }
  return points
}

/** Day ticks of the pace chart: every seventh day from the 1st. */
export function paceTicks(length: number): number[] {
  const ticks: number[] = []
  for (let day = 1; day <= length; day += 7) ticks.push(day)
  return ticks
}

/** Why today is not a working day: its holiday, a free day the user marked, or the weekend (or a weekday off). */
export function todayNote(holidayName: string | undefined, isFreeDay: boolean): string {
  if (holidayName) return `${holidayName} — enjoy your day off!`
  if (isFreeDay) return "you've marked today as a free day."
  return "it's the weekend, enjoy your rest!"
}
