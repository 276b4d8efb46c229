import { describe, expect, it } from 'vitest'
import { formatClockTime, parseDurationText } from './clockText'

describe('parseDurationText', () => {
  it.each([
    ['1h 30m', 5_400],
    ['1h30m', 5_400],
    ['1 h 30 m', 5_400],
    ['  1H 30M ', 5_400],
    ['45m', 2_700],
    ['2h', 7_200],
    ['90', 5_400],
    ['0h 5m', 300],
  ])('reads %j as %i s', (text, seconds) => {
    expect(parseDurationText(text)).toBe(seconds)
  })

  it.each(['1h30', '0', 'h', 'm', '', '   ', '0h 0m', '1.5h', '-5', '30m 1h', 'abc', '1h 30m 10s'])(
    'refuses %j',
    (text) => {
      expect(parseDurationText(text)).toBeNull()
    },
  )
})

describe('formatClockTime', () => {
  it.each([
    [new Date(2026, 2, 2, 9, 5, 59), '09:05'],
    [new Date(2026, 2, 2, 0, 0), '00:00'],
    [new Date(2026, 2, 2, 23, 59), '23:59'],
  ])('writes %s as %s', (date, text) => {
    expect(formatClockTime(date)).toBe(text)
  })
})
