import { describe, expect, it } from 'vitest'
import { MAX_DAY_LABELS, labelledDays } from './DailyHoursChart'
import { dailyHoursSeries, reportPeriodRange, type ReportPeriodId } from './reportData'

describe('day labels under the chart', () => {
  it.each([
    ['a 28-day month', 'custom', '2025-02-01', '2025-02-28', '01/02', '28/02', 28],
    ['a 29-day month', 'custom', '2024-02-01', '2024-02-29', '01/02', '29/02', 29],
    ['a 30-day month', 'custom', '2025-04-01', '2025-04-30', '01/04', '30/04', 30],
    ['a 31-day month', 'custom', '2025-03-01', '2025-03-31', '01/03', '31/03', 31],
    ['a week', 'thisweek', '', '', '09/03', '15/03', 7],
    ['a 365-day year', 'custom', '2025-01-01', '2025-12-31', '01/01', '31/12', 365],
    ['a 366-day year', 'custom', '2024-01-01', '2024-12-31', '01/01', '31/12', 366],
  ] as const)(
    "%s keeps its first and last day's label, evenly spaced",
    (_, period: ReportPeriodId, start, end, first, last, days) => {
      const range = reportPeriodRange(period, '2025-03-12', start, end)
      const points = dailyHoursSeries(range.start, range.end, [], new Set())
      expect(points).toHaveLength(days)
      const labelled = labelledDays(points.length)
      const labels = labelled.map((day) => points[day]!.label)
      expect(labels[0]).toBe(first)
      expect(labels.at(-1)).toBe(last)
      expect(labels.length).toBeLessThanOrEqual(MAX_DAY_LABELS)
      // A short period labels every day; a longer one never puts two labels closer than its step.
      const step = Math.ceil(days / MAX_DAY_LABELS)
      if (days <= MAX_DAY_LABELS) expect(labelled).toEqual(points.map((__, day) => day))
      for (let i = 1; i < labelled.length; i += 1) expect(labelled[i]! - labelled[i - 1]!).toBeGreaterThanOrEqual(step)
    },
  )

  it.each([
    [0, []],
    [1, [0]],
    [2, [0, 1]],
  ])('%i days label %j', (days, labelled) => {
    expect(labelledDays(days)).toEqual(labelled)
  })
})
