import { describe, expect, it } from 'vitest'
import { formatDay } from '../time/jira'
import { monthGridDays, parseDayText } from './monthGrid'

describe('monthGridDays', () => {
  it.each([
    // year, month (0-based), days shown, first day, last day
    [2026, 1, 35, '2026-01-26', '2026-03-01'], // February 2026 starts on a Sunday: 35 days cover it
    [2021, 1, 35, '2021-02-01', '2021-03-07'], // starts on a Monday, 28 days: the sixth week is all March
    [2026, 2, 42, '2026-02-23', '2026-04-05'], // March 2026 starts on a Sunday and needs six weeks
    [2026, 11, 35, '2026-11-30', '2027-01-03'], // December 2026, across the year's end
    [2026, 7, 42, '2026-07-27', '2026-09-06'], // August 2026 starts on a Saturday
  ])('%i-%i gives %i days from %s to %s, Monday first', (year, month, count, first, last) => {
    const days = monthGridDays(year, month)
    expect(days).toHaveLength(count)
    expect(formatDay(days[0]!)).toBe(first)
    expect(formatDay(days[days.length - 1]!)).toBe(last)
    expect(days[0]!.getDay()).toBe(1)
    // Consecutive local days (no doubled or skipped day at a daylight-saving change).
    const d0 = days[0]!
    days.forEach((day, i) =>
      expect(formatDay(day)).toBe(formatDay(new Date(d0.getFullYear(), d0.getMonth(), d0.getDate() + i))),
    )
  })

  it('reads only real days', () => {
    expect(parseDayText('2026-02-29')).toBeNull()
    expect(parseDayText('2026-13-01')).toBeNull()
    expect(parseDayText('')).toBeNull()
    expect(parseDayText('garbage')).toBeNull()
    expect(formatDay(parseDayText('2024-02-29')!)).toBe('2024-02-29')
  })
})
