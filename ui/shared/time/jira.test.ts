import { describe, expect, it } from 'vitest'
import { THREE_ZONES, useTimeZone } from '../../test-support/tz'
import {
  filterTimeInput,
  formatDuration,
  formatJiraDateMs,
  getJqlPadding,
  parseJiraDate,
  parseJiraDateMs,
  toJqlDates,
} from './jira'

describe('padded query dates', () => {
  it.each([
    ['Europe/Prague', { startPad: 1, endPad: 0 }, '2025-06-14', '2025-06-15'],
    ['Asia/Tokyo', { startPad: 1, endPad: 0 }, '2025-06-14', '2025-06-15'],
    ['America/New_York', { startPad: 0, endPad: 1 }, '2025-06-15', '2025-06-16'],
    ['America/Los_Angeles', { startPad: 0, endPad: 1 }, '2025-06-15', '2025-06-16'],
    ['UTC', { startPad: 0, endPad: 0 }, '2025-06-15', '2025-06-15'],
  ])('%s: a single day D gives the padding %j and the dates %s to %s', (zone, padding, startDate, endDate) => {
    useTimeZone(zone)
    const day = new Date(2025, 5, 15)
    expect(getJqlPadding(day)).toEqual(padding)
    expect(toJqlDates(day, day)).toEqual({ startDate, endDate })
  })

  it.each(THREE_ZONES)('%s: a month crosses its month ends only by the padding', (zone) => {
    useTimeZone(zone)
    const { startDate, endDate } = toJqlDates(new Date(2025, 2, 1), new Date(2025, 2, 31))
    const { startPad, endPad } = getJqlPadding(new Date(2025, 2, 1))
    expect(startDate).toBe(startPad ? '2025-02-28' : '2025-03-01')
    expect(endDate).toBe(endPad ? '2025-04-01' : '2025-03-31')
  })

  it('uses the offset in force at each end of the period, so a zone that is UTC in winter still pads a summer day', () => {
    useTimeZone('Europe/London')
    // 1 July 00:30 local is 30 June 23:30 UTC: the range must start a UTC day earlier.
    expect(toJqlDates(new Date(2025, 6, 1), new Date(2025, 6, 1))).toEqual({
      startDate: '2025-06-30',
      endDate: '2025-07-01',
    })
    expect(toJqlDates(new Date(2025, 0, 15), new Date(2025, 0, 15))).toEqual({
      startDate: '2025-01-15',
      endDate: '2025-01-15',
    })
  })
})

describe('Jira date-times', () => {
  it.each([
    ['2026-03-02T09:00:00.000+0000', Date.UTC(2026, 2, 2, 9)],
    ['2026-03-02T09:00:00.000+0200', Date.UTC(2026, 2, 2, 7)],
    ['2026-03-02T09:00:00.000-0530', Date.UTC(2026, 2, 2, 14, 30)],
    ['2026-03-02T09:00:00.5+00:00', Date.UTC(2026, 2, 2, 9, 0, 0, 500)],
    ['2026-03-02T09:00:00Z', Date.UTC(2026, 2, 2, 9)],
  ])('%s is read as the instant it names', (text, ms) => {
    useTimeZone('America/New_York')
    expect(parseJiraDate(text).getTime()).toBe(ms)
  })

  it("writes an instant in Jira's own form, which reads back as the same instant", () => {
    const ms = Date.UTC(2026, 2, 2, 9, 0, 0, 500)
    expect(formatJiraDateMs(ms)).toBe('2026-03-02T09:00:00.500+0000')
    expect(parseJiraDateMs(formatJiraDateMs(ms))).toBe(ms)
  })

  it('gives an invalid date for a text that is not one', () => {
    expect(Number.isNaN(parseJiraDate('yesterday').getTime())).toBe(true)
  })
})

describe('text helpers', () => {
  it.each([
    [5_400, '1h 30m'],
    [59, '0m'],
    [3_599, '59m'],
    [3_600, '1h 0m'],
    [36_061, '10h 1m'],
    [0, '0m'],
  ])('formatDuration(%i) is %s', (seconds, text) => expect(formatDuration(seconds)).toBe(text))

  it.each([
    ['1:30', '1:30'],
    ['1a:3:0', '1:30'],
    ['::12', ':12'],
    ['12 h 30', '1230'],
    ['', ''],
  ])('filterTimeInput(%j) is %j', (input, output) => expect(filterTimeInput(input)).toBe(output))
})
