import { describe, expect, it } from 'vitest'
import { THREE_ZONES, useTimeZone } from '../../test-support/tz'
import { draftEntry, issue, jiraEntry } from './fixtures'
import {
  dailyHoursSeries,
  dayBand,
  dayTooltipTitle,
  formatEarnings,
  issueBreakdown,
  periodRangeText,
  reportPeriodRange,
  reportSummary,
} from './reportData'
import { formatDay } from '../../shared/time/jira'

const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min)
const endOf = (y: number, m: number, d: number) => new Date(y, m - 1, d, 23, 59, 59, 999)

describe.each(THREE_ZONES)('reportPeriodRange in %s', (zone) => {
  it.each([
    // today, period, first day, last day
    ['2025-03-12', 'thisweek', [2025, 3, 9], [2025, 3, 15]], // a Wednesday: Sunday to Saturday
    ['2025-03-09', 'thisweek', [2025, 3, 9], [2025, 3, 15]], // a Sunday starts its own week
    ['2025-03-15', 'thisweek', [2025, 3, 9], [2025, 3, 15]],
    ['2024-12-31', 'thisweek', [2024, 12, 29], [2025, 1, 4]],
    ['2025-02-14', 'thismonth', [2025, 2, 1], [2025, 2, 28]],
    ['2024-02-14', 'thismonth', [2024, 2, 1], [2024, 2, 29]],
    ['2025-01-20', 'lastmonth', [2024, 12, 1], [2024, 12, 31]],
    ['2025-03-31', 'lastmonth', [2025, 2, 1], [2025, 2, 28]],
    ['2025-06-01', 'thisyear', [2025, 1, 1], [2025, 12, 31]],
  ] as const)('%s %s', (today, id, first, last) => {
    useTimeZone(zone)
    const period = reportPeriodRange(id, today, '', '')
    expect(period.start.getTime()).toBe(local(first[0], first[1], first[2]).getTime())
    expect(period.end.getTime()).toBe(endOf(last[0], last[1], last[2]).getTime())
    expect(period.startDate <= formatDay(period.start)).toBe(true)
    expect(period.endDate >= formatDay(period.end)).toBe(true)
  })

  it('gives 365 or 366 days for "thisyear", the days to come at zero', () => {
    useTimeZone(zone)
    for (const [today, days] of [
      ['2025-05-05', 365],
      ['2024-05-05', 366],
    ] as const) {
      const period = reportPeriodRange('thisyear', today, '', '')
      const series = dailyHoursSeries(period.start, period.end, [jiraEntry(local(2024, 1, 2, 9), 3600)], new Set())
      expect(series).toHaveLength(days)
      expect(series.filter((p) => p.seconds > 0)).toHaveLength(today.startsWith('2024') ? 1 : 0)
    }
  })

  it('takes a custom range from the start of its first day to the end of its last', () => {
    useTimeZone(zone)
    const period = reportPeriodRange('custom', '2025-03-12', '2024-12-20', '2025-01-10')
    expect(period.start.getTime()).toBe(local(2024, 12, 20).getTime())
    expect(period.end.getTime()).toBe(endOf(2025, 1, 10).getTime())
    expect(periodRangeText(period)).toBe('20/12/2024 → 10/01/2025')
  })
})

describe('dailyHoursSeries', () => {
  it('has one point per local day across a DST change, with weekend and holiday flags', () => {
    useTimeZone('Europe/Prague')
    // 30 March 2025 has 23 hours in Prague.
    const start = local(2025, 3, 29)
    const end = endOf(2025, 4, 1)
    const entries = [
      jiraEntry(local(2025, 3, 30, 23, 30), 5400),
      jiraEntry(local(2025, 3, 31, 8), 1800),
      draftEntry(local(2025, 3, 31, 10), 59),
      jiraEntry(local(2025, 4, 2, 8), 3600), // outside the period
      jiraEntry(local(2025, 3, 28, 23, 59), 3600), // outside the period
    ]
    const series = dailyHoursSeries(start, end, entries, new Set(['2025-03-31']))
    expect(series.map((p) => [p.date, p.label, p.seconds, p.hours, p.isWeekend, p.isHoliday])).toEqual([
      ['2025-03-29', '29/03', 0, 0, true, false],
      ['2025-03-30', '30/03', 5400, 1.5, true, false],
      ['2025-03-31', '31/03', 1859, 0.52, false, true],
      ['2025-04-01', '01/04', 0, 0, false, false],
    ])
  })

  it('has one point per day over the autumn change in New York', () => {
    useTimeZone('America/New_York')
    const series = dailyHoursSeries(local(2025, 11, 1), endOf(2025, 11, 4), [], new Set())
    expect(series.map((p) => p.date)).toEqual(['2025-11-01', '2025-11-02', '2025-11-03', '2025-11-04'])
  })

  it('marks the holidays of both years of a December to January range', () => {
    useTimeZone('UTC')
    const period = reportPeriodRange('custom', '2025-01-10', '2024-12-24', '2025-01-02')
    const series = dailyHoursSeries(period.start, period.end, [], new Set(['2024-12-25', '2024-12-26', '2025-01-01']))
    expect(series.filter((p) => p.isHoliday).map((p) => p.date)).toEqual(['2024-12-25', '2024-12-26', '2025-01-01'])
  })
})

describe('day bands and tooltip titles', () => {
  it.each([
    [{ date: '2025-03-08', isWeekend: true, isHoliday: true }, 'holiday', '08/03/2025 · Holiday'],
    [{ date: '2025-03-09', isWeekend: true, isHoliday: false }, 'weekend', '09/03/2025 · Weekend'],
    [{ date: '2025-03-10', isWeekend: false, isHoliday: true }, 'holiday', '10/03/2025 · Holiday'],
    [{ date: '2025-03-11', isWeekend: false, isHoliday: false }, null, '11/03/2025'],
  ])('%o', (point, band, title) => {
    expect(dayBand(point)).toBe(band)
    expect(dayTooltipTitle(point)).toBe(title)
  })
})

describe('issueBreakdown and the summary', () => {
  it('orders by total, equal totals by the newer entry, drafts last even when largest', () => {
    useTimeZone('Europe/Prague')
    const a = issue('KV-1', 'First', { statusCategory: 'done' })
    const b = issue('KV-2', 'Second')
    const c = issue('KV-3', 'Third')
    // Newest first, as the entries hook gives them.
    const entries = [
      jiraEntry(local(2025, 3, 12, 15), 1800, b),
      draftEntry(local(2025, 3, 12, 12), 36000),
      jiraEntry(local(2025, 3, 11, 9), 1800, a),
      jiraEntry(local(2025, 3, 10, 23, 30), 7200, c),
      jiraEntry(local(2025, 3, 10, 9), 600, b),
      jiraEntry(local(2025, 3, 10, 8), 600, a),
    ]
    const rows = issueBreakdown(entries)
    expect(rows.map((r) => [r.issueKey, r.totalSeconds, r.isClosed, formatDay(r.lastLogged)])).toEqual([
      ['KV-3', 7200, false, '2025-03-10'],
      ['KV-2', 2400, false, '2025-03-12'],
      ['KV-1', 2400, true, '2025-03-11'],
      ['__draft__', 36000, false, '2025-03-12'],
    ])
    expect(rows[3]?.summary).toBe('Unassigned drafts')
    expect(reportSummary(entries)).toEqual({
      totalSeconds: 7200 + 2400 + 2400 + 36000,
      daysWorked: 3,
      issuesTouched: 4,
    })
  })

  it('counts only drafts as one issue and one row', () => {
    const entries = [draftEntry(local(2025, 3, 12, 12), 60), draftEntry(local(2025, 3, 11, 12), 60)]
    expect(issueBreakdown(entries).map((r) => r.issueKey)).toEqual(['__draft__'])
    expect(reportSummary(entries)).toEqual({ totalSeconds: 120, daysWorked: 2, issuesTouched: 1 })
    expect(reportSummary([])).toEqual({ totalSeconds: 0, daysWorked: 0, issuesTouched: 0 })
  })

  it('counts days worked by local start date', () => {
    useTimeZone('America/New_York')
    // 03:30 UTC on the 11th is the evening of the 10th in New York.
    const entries = [jiraEntry(new Date(Date.UTC(2025, 2, 11, 3, 30)), 60), jiraEntry(local(2025, 3, 10, 9), 60)]
    expect(reportSummary(entries).daysWorked).toBe(1)
  })
})

describe('formatEarnings', () => {
  it.each([
    [36000, 0, 'EUR', null],
    [36000, 50, '', null],
    [36000, undefined, 'EUR', null],
    [36000, 50, null, null],
  ])('shows no card for %s s at %s %s', (seconds, rate, currency, expected) => {
    expect(formatEarnings(seconds, rate, currency)).toBe(expected)
  })

  it('formats money in a valid currency and a number with the code otherwise', () => {
    const euro = formatEarnings(5400, 100, 'EUR')!
    expect(euro).toContain('150')
    expect(euro).toMatch(/€|EUR/)
    const odd = formatEarnings(5400, 100, 'euros')!
    expect(odd).toMatch(/^150\.00 euros$|^150,00 euros$/)
  })
})
