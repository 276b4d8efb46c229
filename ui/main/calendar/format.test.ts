import { describe, expect, it } from 'vitest'
import { formatHoursDecimal, formatHoursMinutes } from './format'

describe('time texts', () => {
  it.each([
    [0, '0m'],
    [59, '0m'],
    [45 * 60, '45m'],
    [7 * 3600, '7h'],
    [7 * 3600 + 5 * 60 + 59, '7h 5m'],
    [25 * 3600 + 60, '25h 1m'],
  ])('formatHoursMinutes(%i) is %s', (seconds, text) => {
    expect(formatHoursMinutes(seconds)).toBe(text)
  })

  it.each([
    [0, '–'],
    [7.5 * 3600, '7.5h'],
    [8 * 3600, '8h'],
    [8 * 3600 + 100, '8h'],
    [1_000, '0.3h'],
    [60, '0h'],
  ])('formatHoursDecimal(%i) is %s', (seconds, text) => {
    expect(formatHoursDecimal(seconds)).toBe(text)
  })
})
