import { afterEach, describe, expect, it } from 'vitest'
import {
  countWorkingDays,
  DEFAULT_WEEK_CONFIG,
  isWeekdayInMask,
  isWorkingDay,
  workingDaysElapsed,
  workingDaysInMonth,
  type WeekConfig,
} from './workingDays'

const zone = process.env.TZ
afterEach(() => {
  process.env.TZ = zone
})

const week = (over: Partial<WeekConfig> = {}): WeekConfig => ({ ...DEFAULT_WEEK_CONFIG, ...over })
const d = (text: string) => {
  const [y, m, day] = text.split('-').map(Number) as [number, number, number]
  return new Date(y, m - 1, day, 12)
}

describe.each(['UTC', 'Europe/Prague', 'America/New_York', 'Asia/Kolkata'])('working days in %s', (tz) => {
  it.each([
    ['Monday to Sunday', '2026-03-02', '2026-03-08', week(), 5],
    ['with a free Wednesday', '2026-03-02', '2026-03-08', week({ freeDays: new Set(['2026-03-04']) }), 4],
    [
      'with a holiday on Friday and a free Saturday (not a working day anyway)',
      '2026-03-02',
      '2026-03-08',
      week({ holidays: new Set(['2026-03-06']), freeDays: new Set(['2026-03-07']) }),
      4,
    ],
    ['reversed', '2026-03-08', '2026-03-02', week(), 0],
    ['one working day', '2026-03-03', '2026-03-03', week(), 1],
    ['weekends only (mask 65)', '2026-03-02', '2026-03-15', week({ weekdaysMask: 65 }), 4],
    ['across the spring clock change', '2026-03-23', '2026-04-05', week(), 10],
    ['across the autumn clock change', '2026-10-19', '2026-11-08', week(), 15],
  ])('countWorkingDays %s', (_name, from, to, config, expected) => {
    process.env.TZ = tz
    expect(countWorkingDays(d(from), d(to), config)).toBe(expected)
  })

  it.each([
    ['a month not begun', 2026, 5, '2026-04-15', 0],
    ['a past month: all of it', 2026, 2, '2026-04-15', 20],
    ['the current month up to today', 2026, 3, '2026-03-11', 8],
  ])('workingDaysElapsed of %s', (_name, year, month, today, expected) => {
    process.env.TZ = tz
    expect(workingDaysElapsed(year, month, d(today), week())).toBe(expected)
  })

  it('workingDaysInMonth and isWorkingDay agree with the mask', () => {
    process.env.TZ = tz
    expect(workingDaysInMonth(2026, 3, week())).toBe(22)
    expect(workingDaysInMonth(2026, 2, week({ freeDays: new Set(['2026-02-02']) }))).toBe(19)
    expect(isWorkingDay(d('2026-03-07'), week())).toBe(false)
    expect(isWorkingDay(d('2026-03-09'), week())).toBe(true)
  })
})

it('isWeekdayInMask reads bit d, Sunday first', () => {
  expect([0, 1, 2, 3, 4, 5, 6].map((day) => isWeekdayInMask(62, day))).toEqual([
    false,
    true,
    true,
    true,
    true,
    true,
    false,
  ])
  expect(isWeekdayInMask(1, 0)).toBe(true)
})
