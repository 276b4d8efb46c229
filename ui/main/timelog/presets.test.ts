import { afterEach, describe, expect, it } from 'vitest'
import { formatDay } from '../../shared/time/jira'
import { formatDayHeading, isSingleDay, timeLogPresetRange, type TimeLogPreset } from './presets'

const local = (d: Date) =>
  `${formatDay(d)} ${d.toTimeString().slice(0, 8)}.${String(d.getMilliseconds()).padStart(3, '0')}`

describe('timeLogPresetRange', () => {
  const zone = process.env.TZ
  afterEach(() => {
    process.env.TZ = zone
  })

  it.each([
    // today, preset, custom start, custom end, first instant, last instant
    ['2026-03-04', 'today', '', '', '2026-03-04 00:00:00.000', '2026-03-04 23:59:59.999'],
    ['2026-03-01', 'yesterday', '', '', '2026-02-28 00:00:00.000', '2026-02-28 23:59:59.999'],
    // A Wednesday: the Sunday before to the Saturday after.
    ['2026-03-04', 'thisweek', '', '', '2026-03-01 00:00:00.000', '2026-03-07 23:59:59.999'],
    ['2026-12-30', 'thisweek', '', '', '2026-12-27 00:00:00.000', '2027-01-02 23:59:59.999'],
    ['2026-03-01', 'thisweek', '', '', '2026-03-01 00:00:00.000', '2026-03-07 23:59:59.999'],
    ['2026-02-14', 'thismonth', '', '', '2026-02-01 00:00:00.000', '2026-02-28 23:59:59.999'],
    ['2026-01-14', 'lastmonth', '', '', '2025-12-01 00:00:00.000', '2025-12-31 23:59:59.999'],
    ['2026-06-10', 'ytd', '', '', '2026-01-01 00:00:00.000', '2026-06-10 23:59:59.999'],
    // On 1 January the year so far is that one day.
    ['2026-01-01', 'ytd', '', '', '2026-01-01 00:00:00.000', '2026-01-01 23:59:59.999'],
    ['2026-03-18', 'custom', '', '', '2026-03-01 00:00:00.000', '2026-03-18 23:59:59.999'],
    ['2026-03-18', 'custom', '2026-02-10', '2026-02-12', '2026-02-10 00:00:00.000', '2026-02-12 23:59:59.999'],
    ['2026-03-18', 'custom', 'bad', '2026-03-20', '2026-03-01 00:00:00.000', '2026-03-20 23:59:59.999'],
  ])('on %s, %s (%j, %j) runs from %s to %s', (today, preset, start, end, first, last) => {
    const range = timeLogPresetRange(preset as TimeLogPreset, today, start, end)
    expect(local(range.start)).toBe(first)
    expect(local(range.end)).toBe(last)
  })

  it.each([
    ['UTC', '2026-03-04', '2026-03-04'],
    ['Europe/Prague', '2026-03-03', '2026-03-04'],
    ['America/New_York', '2026-03-04', '2026-03-05'],
  ])('in %s the query dates of a day are padded to %s..%s', (tz, startDate, endDate) => {
    process.env.TZ = tz
    expect(timeLogPresetRange('today', '2026-03-04')).toMatchObject({ startDate, endDate })
  })

  it('a one-day custom range is one day, two days are not; year to date on 1 January is one day', () => {
    expect(isSingleDay(timeLogPresetRange('custom', '2026-03-18', '2026-03-05', '2026-03-05'))).toBe(true)
    expect(isSingleDay(timeLogPresetRange('custom', '2026-03-18', '2026-03-05', '2026-03-06'))).toBe(false)
    expect(isSingleDay(timeLogPresetRange('ytd', '2026-01-01'))).toBe(true)
  })

  it('heads a day group with the long weekday and the numeric date', () => {
    expect(formatDayHeading(new Date(2026, 11, 17))).toBe('Thursday, 17/12/2026')
  })
})
