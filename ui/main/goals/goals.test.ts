import { describe, expect, it } from 'vitest'
import { THREE_ZONES, useTimeZone } from '../../test-support/tz'
import { formatDuration } from '../../shared/time/jira'
import type { WeekConfig } from '../../shared/config/workingDays'
import { goalProgress } from './GoalProgressCard'
import { goalsFigures, paceTicks, paceTrendSeries, todayNote } from './goals'

const H = 3600
const week = (over: Partial<WeekConfig> = {}): WeekConfig => ({
  weekdaysMask: 62,
  freeDays: new Set(),
  holidays: new Set(),
  ...over,
})
// March 2026: 22 weekdays; with Friday the 6th a holiday, 21 working days.
const MARCH = week({ holidays: new Set(['2026-03-06']) })

describe.each(THREE_ZONES)('goal figures in %s', (zone) => {
  it('measures the month against its working days', () => {
    useTimeZone(zone)
    const cases: [string, Date, WeekConfig, number, Partial<ReturnType<typeof goalsFigures>>][] = [
      [
        'the 10th working day with 72 h logged',
        new Date(2026, 2, 16, 10),
        MARCH,
        72 * H,
        {
          workingDays: 21,
          elapsedDays: 10,
          expectedSeconds: 80 * H,
          differenceSeconds: -8 * H,
          remainingDays: 11,
          monthGoalSeconds: 168 * H,
        },
      ],
      [
        'today marked free: one working day fewer, today not counted',
        new Date(2026, 2, 16, 10),
        { ...MARCH, freeDays: new Set(['2026-03-16']) },
        72 * H,
        { workingDays: 20, elapsedDays: 9, remainingDays: 11, differenceSeconds: 0 },
      ],
      [
        'no working weekday at all',
        new Date(2026, 2, 16, 10),
        week({ weekdaysMask: 0 }),
        5 * H,
        { workingDays: 0, elapsedDays: 0, monthGoalSeconds: 0, expectedSeconds: 0, differenceSeconds: 5 * H },
      ],
      [
        'a month still ahead has elapsed nothing',
        new Date(2026, 1, 27, 10),
        MARCH,
        0,
        { workingDays: 21, elapsedDays: 0, remainingDays: 21 },
      ],
      [
        'a month gone by has elapsed every working day',
        new Date(2026, 3, 2, 10),
        MARCH,
        0,
        { elapsedDays: 21, remainingDays: 0 },
      ],
      ['the last evening of the month', new Date(2026, 2, 31, 23, 59), MARCH, 0, { elapsedDays: 21 }],
    ]
    for (const [what, today, config, logged, expected] of cases) {
      const figures = goalsFigures({
        year: 2026,
        month: 2,
        today,
        dailyGoalHours: 8,
        week: config,
        monthLoggedSeconds: logged,
      })
      expect(figures, what).toMatchObject(expected)
    }
    const ten = goalsFigures({
      year: 2026,
      month: 2,
      today: new Date(2026, 2, 16),
      dailyGoalHours: 8,
      week: MARCH,
      monthLoggedSeconds: 72 * H,
    })
    expect(formatDuration(ten.expectedSeconds)).toBe('80h 0m')
    expect(formatDuration(Math.abs(ten.differenceSeconds))).toBe('8h 0m')
  })

  it('draws the pace: expected grows on working days only, logged stops at today and takes the live seconds there', () => {
    useTimeZone(zone)
    const loggedByDay = new Map([
      ['2026-03-02', 8 * H],
      ['2026-03-03', 6 * H],
      ['2026-03-07', 2 * H],
      ['2026-03-20', 9 * H],
    ])
    const series = paceTrendSeries({
      year: 2026,
      month: 2,
      today: new Date(2026, 2, 9, 14),
      dailyGoalSeconds: 8 * H,
      week: MARCH,
      loggedByDay,
      liveSeconds: 1800,
    })
    expect(series).toHaveLength(31)
    expect(series.map((p) => p.day)).toEqual(Array.from({ length: 31 }, (_, i) => i + 1))
    const at = (day: number) => series[day - 1]!
    expect(at(1)).toEqual({ day: 1, expected: 0, logged: 0 })
    expect(at(2)).toEqual({ day: 2, expected: 8, logged: 8 })
    expect(at(5)).toEqual({ day: 5, expected: 32, logged: 14 })
    // Friday the 6th is a holiday, then the weekend: the expected line stays flat.
    expect([at(6).expected, at(7).expected, at(8).expected]).toEqual([32, 32, 32])
    expect(at(7).logged).toBe(16)
    expect(at(9)).toEqual({ day: 9, expected: 40, logged: 16.5 })
    expect(series.slice(9).every((p) => p.logged === null)).toBe(true)
    expect(at(31).expected).toBe(168)
  })

  it('a past month is logged to its end; a future month has no logged point', () => {
    useTimeZone(zone)
    const base = {
      year: 2026,
      month: 2,
      dailyGoalSeconds: 8 * H,
      week: MARCH,
      loggedByDay: new Map([['2026-03-31', H]]),
      liveSeconds: 0,
    }
    expect(paceTrendSeries({ ...base, today: new Date(2026, 3, 1) }).at(-1)).toEqual({
      day: 31,
      expected: 168,
      logged: 1,
    })
    expect(paceTrendSeries({ ...base, today: new Date(2026, 1, 28) }).every((p) => p.logged === null)).toBe(true)
  })
})

describe('goal progress and texts', () => {
  it.each<[string, number, number, number, ReturnType<typeof goalProgress>]>([
    ['9 h of 8 h', 9 * H, 8 * H, 0, { total: 9 * H, percent: 100, reached: true, goalLabel: '8h' }],
    ['6 h of 8 h with 1 h running', 6 * H, 8 * H, H, { total: 7 * H, percent: 87.5, reached: false, goalLabel: '8h' }],
    ['a goal of 0 is reached at once', 0, 0, 0, { total: 0, percent: 0, reached: true, goalLabel: '0h' }],
  ])('%s', (_what, logged, goal, live, expected) => {
    expect(goalProgress(logged, goal, live)).toEqual(expected)
  })

  it('says why today is off and ticks every seventh day', () => {
    expect(todayNote('Good Friday', true)).toBe('Good Friday — enjoy your day off!')
    expect(todayNote(undefined, true)).toBe("you've marked today as a free day.")
    expect(todayNote(undefined, false)).toBe("it's the weekend, enjoy your rest!")
    expect(paceTicks(31)).toEqual([1, 8, 15, 22, 29])
    expect(paceTicks(28)).toEqual([1, 8, 15, 22])
  })
})
