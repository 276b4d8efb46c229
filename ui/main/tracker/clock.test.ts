import { describe, expect, it } from 'vitest'
import { THREE_ZONES, useTimeZone } from '../../test-support/tz'
import { currentClockText, formatElapsed, parseClockTime, startFromClockText } from './clock'

describe('parseClockTime', () => {
  it.each([
    ['9:05', { hours: 9, minutes: 5 }],
    ['09:05', { hours: 9, minutes: 5 }],
    [' 23:59 ', { hours: 23, minutes: 59 }],
    ['0:00', { hours: 0, minutes: 0 }],
    ['24:00', null],
    ['12:60', null],
    ['1230', null],
    ['12:3', null],
    ['123:00', null],
    ['', null],
    ['ab:cd', null],
    ['-1:00', null],
  ])('%j reads as %j', (text, time) => expect(parseClockTime(text)).toEqual(time))
})

describe('formatElapsed', () => {
  it.each([
    [0, 'hh:mm:ss', '00:00:00'],
    [3_725, 'hh:mm:ss', '01:02:05'],
    [3_725, 'hh:mm', '01:02'],
    [3_725, 'hm_long', '1h 02m 05s'],
    [3_725, 'h_long', '1h 02m'],
    [59, 'h_long', '0h 00m'],
    [90_000, 'hh:mm:ss', '25:00:00'],
    [360_000 + 61, 'hh:mm:ss', '100:01:01'],
    [360_000, 'hm_long', '100h 00m 00s'],
    [3_725, 'something else', '01:02:05'],
  ])('%i s in %s is %s', (seconds, format, text) => expect(formatElapsed(seconds, format)).toBe(text))
})

describe('start times from the clock', () => {
  it.each(THREE_ZONES)('in %s, 23:50 typed at 00:10 is yesterday, 00:05 today', (zone) => {
    useTimeZone(zone)
    const now = new Date(2026, 2, 2, 0, 10, 30).getTime()
    expect(new Date(startFromClockText('23:50', now)!)).toEqual(new Date(2026, 2, 1, 23, 50, 0, 0))
    expect(new Date(startFromClockText('0:05', now)!)).toEqual(new Date(2026, 2, 2, 0, 5, 0, 0))
    expect(startFromClockText('0:10', now)).toBe(new Date(2026, 2, 2, 0, 10, 0, 0).getTime())
    expect(startFromClockText('12:60', now)).toBeNull()
    expect(currentClockText(new Date(2026, 2, 2, 7, 4))).toBe('07:04')
  })
})
