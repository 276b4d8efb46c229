import { describe, expect, it } from 'vitest'
import { endsNextDay, rangeChangeOf, startOnDay, textsOf, typeInto, type TimeTexts } from './linkedTimes'

const base = (start: string, end: string, duration: string): TimeTexts => ({ start, end, duration, lastTyped: null })

describe('the linked time fields', () => {
  it.each([
    // texts before, field typed, text, texts after (start, end, duration), next-day mark
    [
      '23:30 to 00:30 is one hour on the next day',
      base('23:30', '23:45', '15m'),
      'end',
      '00:30',
      ['23:30', '00:30', '1h 0m'],
      true,
    ],
    [
      'equal start and end are a whole day',
      base('09:00', '10:00', '1h 0m'),
      'end',
      '09:00',
      ['09:00', '09:00', '24h 0m'],
      false,
    ],
    [
      'a duration of 90 moves the end',
      base('09:00', '10:00', '1h 0m'),
      'duration',
      '90',
      ['09:00', '10:30', '90'],
      false,
    ],
    [
      'a duration across midnight wraps the end',
      base('23:00', '23:30', '30m'),
      'duration',
      '2h',
      ['23:00', '01:00', '2h'],
      true,
    ],
    [
      'a moved start keeps the end and gives the duration',
      base('09:00', '10:00', '1h 0m'),
      'start',
      '08:15',
      ['08:15', '10:00', '1h 45m'],
      false,
    ],
    [
      'typed letters are dropped from a time',
      base('09:00', '10:00', '1h 0m'),
      'start',
      '8a:3b0',
      ['8:30', '10:00', '1h 30m'],
      false,
    ],
    [
      'a time that does not read leaves the duration',
      base('09:00', '10:00', '1h 0m'),
      'end',
      '25:00',
      ['09:00', '25:00', '1h 0m'],
      false,
    ],
    [
      'a duration that does not read leaves the end',
      base('09:00', '10:00', '1h 0m'),
      'duration',
      '1h30',
      ['09:00', '10:00', '1h30'],
      false,
    ],
  ] as const)('%s', (_name, before, field, typed, [start, end, duration], nextDay) => {
    const after = typeInto(before, field, typed)
    expect([after.start, after.end, after.duration]).toEqual([start, end, duration])
    expect(after.lastTyped).toBe(field === 'duration' ? 'duration' : 'range')
    expect(endsNextDay(after)).toBe(nextDay)
  })

  it('fills the texts from an entry', () => {
    expect(textsOf(new Date(2026, 2, 2, 23, 30).getTime(), 3_600)).toEqual({
      start: '23:30',
      end: '00:30',
      duration: '1h 0m',
      lastTyped: null,
    })
  })
})

describe('what leaving the start or end commits', () => {
  const day = new Date(2026, 2, 2, 14, 7, 33)
  it.each([
    [
      "23:30 to 00:30: 23:30 of the worklog's day and 3,600 s",
      '23:30',
      '00:30',
      new Date(2026, 2, 2, 23, 30).getTime(),
      3_600,
    ],
    ['equal times: 24 h', '9:00', '09:00', new Date(2026, 2, 2, 9, 0).getTime(), 86_400],
    ['a plain morning', '08:00', '09:15', new Date(2026, 2, 2, 8, 0).getTime(), 4_500],
  ])('%s', (_name, start, end, startedAtMs, durationSec) => {
    expect(rangeChangeOf(day, { start, end })).toMatchObject({ startedAtMs, durationSec })
  })

  it('normalises the texts and refuses times that do not read', () => {
    expect(rangeChangeOf(day, { start: '9:05', end: '10:00' })).toMatchObject({ start: '09:05', end: '10:00' })
    expect(rangeChangeOf(day, { start: '24:00', end: '10:00' })).toBeNull()
    expect(rangeChangeOf(day, { start: '0900', end: '10:00' })).toBeNull()
  })

  it('a picked day keeps the time of day, seconds included', () => {
    expect(startOnDay(day, '2026-03-05')).toBe(new Date(2026, 2, 5, 14, 7, 33).getTime())
    expect(startOnDay(day, 'nonsense')).toBeNull()
  })
})
