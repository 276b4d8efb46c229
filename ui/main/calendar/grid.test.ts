import { describe, expect, it } from 'vitest'
import { THREE_ZONES, useTimeZone } from '../../test-support/tz'
import type { TimeLogEntry } from '../../shared/query/entries'
import { cardFill, drawerShrink, monthGridCells, offeredMonths, secondsByDay, secondsByMonth } from './grid'

const draft = (started: Date, durationSec: number): TimeLogEntry => ({
  kind: 'draft',
  started,
  syncState: 'synced',
  draft: {
    id: `d-${started.getTime()}`,
    startedAtMs: started.getTime(),
    durationSec,
    comment: null,
    createdAt: started.getTime(),
  },
})

describe.each(THREE_ZONES)('the calendar grids in %s', (zone) => {
  it('draws months Monday first in whole weeks', () => {
    useTimeZone(zone)
    const cases: [string, number, number, number, number][] = [
      // [what, year, month, empty cells before day 1, cells]
      ['June 2025 starts on a Sunday: six empty cells first', 2025, 5, 6, 42],
      ['February 2027 starts on a Monday and fills four rows', 2027, 1, 0, 28],
      ['March 2026 starts on a Sunday and has 31 days', 2026, 2, 6, 42],
      ['September 2025 starts on a Monday', 2025, 8, 0, 35],
      ['January 2026 starts on a Thursday', 2026, 0, 3, 35],
      ['February 2024 (leap) starts on a Thursday', 2024, 1, 3, 35],
    ]
    for (const [what, year, month, offset, length] of cases) {
      const cells = monthGridCells(year, month)
      expect(cells.length, what).toBe(length)
      expect(
        cells.findIndex((cell) => cell === 1),
        what,
      ).toBe(offset)
      const days = cells.filter((cell) => cell !== null)
      expect(days, what).toEqual(Array.from({ length: new Date(year, month + 1, 0).getDate() }, (_, i) => i + 1))
    }
  })

  it('offers all months of last year and January to this month of this year', () => {
    useTimeZone(zone)
    const march = new Date(2026, 2, 15)
    expect(offeredMonths(2026, march)).toEqual([0, 1, 2])
    expect(offeredMonths(2025, march)).toHaveLength(12)
    expect(offeredMonths(2027, march)).toEqual([])
  })

  it('sums logged time by local day and month, across a daylight-saving change', () => {
    useTimeZone(zone)
    const entries = [
      draft(new Date(2026, 2, 29, 0, 30), 1800),
      draft(new Date(2026, 2, 29, 23, 30), 1200),
      draft(new Date(2026, 2, 30, 0, 0), 600),
      draft(new Date(2026, 10, 1, 9), 3600),
      draft(new Date(2025, 11, 31, 23, 59), 60),
    ]
    const days = secondsByDay(entries)
    expect(days.get('2026-03-29')).toBe(3000)
    expect(days.get('2026-03-30')).toBe(600)
    expect(days.get('2025-12-31')).toBe(60)
    const months = secondsByMonth(entries, 2026)
    expect(months[2]).toBe(3600)
    expect(months[10]).toBe(3600)
    expect(months.reduce((a, b) => a + b)).toBe(7200)
  })
})

describe('card fill', () => {
  const H = 3600
  it.each<[string, number, number, boolean, boolean, Partial<ReturnType<typeof cardFill>>]>([
    ['nothing logged', 0, 8 * H, false, false, { opacity: 0, border: 'neutral', colour: 'primary', darkLabel: false }],
    ['4 h of 8 h', 4 * H, 8 * H, false, false, { opacity: 0.54, border: 'soft', ratio: 0.5, darkLabel: true }],
    ['8 h of 8 h', 8 * H, 8 * H, false, false, { opacity: 1, border: 'strong', ratio: 1 }],
    ['10 h of 8 h stays full', 10 * H, 8 * H, false, false, { opacity: 1, border: 'strong', ratio: 1 }],
    ['2 h of 8 h', 2 * H, 8 * H, false, false, { opacity: 0.31, border: 'soft', darkLabel: false }],
    ['an off day with time is secondary', 4 * H, 8 * H, true, false, { colour: 'secondary', opacity: 0.54 }],
    ['selected wins the border', 8 * H, 8 * H, false, true, { border: 'selected' }],
    ['no goal: empty ratio but a faint fill', 3 * H, 0, false, false, { ratio: 0, opacity: 0.08 }],
  ])('%s', (_what, logged, goal, off, selected, expected) => {
    const fill = cardFill(logged, goal, off, selected)
    for (const [key, value] of Object.entries(expected)) {
      if (typeof value === 'number') expect(fill[key as keyof typeof fill]).toBeCloseTo(value, 5)
      else expect(fill[key as keyof typeof fill]).toBe(value)
    }
  })

  it('shrinks the grids beside the drawer, never below half', () => {
    expect(drawerShrink(1000)).toBeCloseTo(0.674, 3)
    expect(drawerShrink(500)).toBe(0.5)
    expect(drawerShrink(0)).toBe(1)
  })
})
