import { describe, expect, it } from 'vitest'
import { useTimeZone } from '../../test-support/tz'
import { draftEntry, jiraEntry } from '../reports/fixtures'
import {
  carryTimeStep,
  clockAfter,
  computeDayGaps,
  dayEntriesOf,
  endsNextDay,
  formSpan,
  formTotalMinutes,
  timesAfterSave,
  type FormTimes,
} from './dayRules'

const at = (h: number, m: number, day = 3) => new Date(2025, 1, day, h, m)
const span = (from: [number, number], to: [number, number]) => {
  const start = at(...from)
  return jiraEntry(start, (at(...to).getTime() - start.getTime()) / 1000)
}
const GOAL = 8 * 3600

describe('computeDayGaps', () => {
  it.each([
    [
      'a 20-minute gap',
      [
        [
          [9, 0],
          [10, 0],
        ],
        [
          [10, 20],
          [11, 0],
        ],
      ],
      GOAL,
      [['10:00', '10:20', 20, 0]],
    ],
    [
      '15 minutes is no gap',
      [
        [
          [9, 0],
          [10, 0],
        ],
        [
          [10, 15],
          [11, 0],
        ],
      ],
      GOAL,
      [],
    ],
    [
      '16 minutes is one',
      [
        [
          [9, 0],
          [10, 0],
        ],
        [
          [10, 16],
          [11, 0],
        ],
      ],
      GOAL,
      [['10:00', '10:16', 16, 0]],
    ],
    [
      'exactly 90 minutes is none',
      [
        [
          [9, 0],
          [10, 0],
        ],
        [
          [11, 30],
          [12, 0],
        ],
      ],
      GOAL,
      [],
    ],
    [
      '89 minutes is one',
      [
        [
          [9, 0],
          [10, 0],
        ],
        [
          [11, 29],
          [12, 0],
        ],
      ],
      GOAL,
      [['10:00', '11:29', 89, 0]],
    ],
    [
      'overlapping entries',
      [
        [
          [9, 0],
          [10, 30],
        ],
        [
          [10, 0],
          [11, 0],
        ],
      ],
      GOAL,
      [],
    ],
    [
      'a day at the goal',
      [
        [
          [9, 0],
          [10, 0],
        ],
        [
          [10, 20],
          [11, 0],
        ],
      ],
      100 * 60,
      [],
    ],
    [
      'a single entry',
      [
        [
          [9, 0],
          [10, 0],
        ],
      ],
      GOAL,
      [],
    ],
    // An entry inside a longer one: the gap is measured from the latest end, so 10:00 is no gap.
    [
      'entries inside a longer one',
      [
        [
          [9, 0],
          [12, 0],
        ],
        [
          [9, 30],
          [10, 0],
        ],
        [
          [10, 30],
          [11, 0],
        ],
      ],
      GOAL,
      [],
    ],
    [
      "after a contained entry, from the long one's end",
      [
        [
          [9, 0],
          [12, 0],
        ],
        [
          [9, 30],
          [10, 0],
        ],
        [
          [12, 30],
          [13, 0],
        ],
      ],
      GOAL,
      [['12:00', '12:30', 30, 1]],
    ],
    [
      'two gaps with the same end text keep their own rows',
      [
        [
          [9, 0],
          [10, 0],
        ],
        [
          [10, 20],
          [10, 40],
        ],
        [
          [11, 0],
          [11, 10],
        ],
      ],
      GOAL,
      [
        ['10:00', '10:20', 20, 0],
        ['10:40', '11:00', 20, 1],
      ],
    ],
  ] as const)('%s', (_name, spans, goal, expected) => {
    const entries = spans.map(([from, to]) => span(from as [number, number], to as [number, number]))
    const gaps = computeDayGaps(entries, goal, '2025-02-03')
    expect(gaps.map((g) => [g.gapStartTime, g.gapEndTime, g.gapMinutes, g.afterIndex])).toEqual(expected)
    for (const gap of gaps) {
      expect(gap.durationMinutes).toBe(gap.gapMinutes)
      expect(gap.dateStr).toBe('2025-02-03')
    }
  })

  it('does not count a partial minute', () => {
    const entries = [jiraEntry(at(9, 0), 3600 - 30), jiraEntry(at(10, 16), 600)]
    expect(computeDayGaps(entries, GOAL, '2025-02-03').map((g) => g.gapMinutes)).toEqual([16])
  })

  it("takes the day's entries by local start, sorted", () => {
    const late = jiraEntry(at(15, 0), 60)
    const early = draftEntry(at(8, 0), 60)
    const other = jiraEntry(at(8, 0, 4), 60)
    expect(dayEntriesOf([late, other, early], '2025-02-03')).toEqual([early, late])
    expect(dayEntriesOf([late], null)).toEqual([])
  })
})

describe('carryTimeStep', () => {
  it.each([
    ['10:59', '10:00', '11:00'],
    ['23:59', '23:00', '00:00'],
    ['11:00', '11:59', '10:59'],
    ['00:00', '00:59', '23:59'],
    ['10:58', '10:59', '10:59'],
    ['10:59', '11:00', '11:00'],
    ['10:30', '', ''],
  ])('%s then %s gives %s', (before, after, expected) => {
    expect(carryTimeStep(before, after)).toBe(expected)
  })
})

const times = (over: Partial<FormTimes>): FormTimes => ({
  mode: 'endtime',
  date: '2025-02-03',
  start: '09:00',
  end: '10:00',
  duration: '0',
  ...over,
})

describe("the form's times", () => {
  it.each([
    [{ start: '23:30', end: '00:15' }, 45, true],
    [{ start: '09:00', end: '09:00' }, 0, false],
    [{ start: '20:00', end: '04:00' }, 480, true],
    [{ start: '09:00', end: '10:30' }, 90, false],
    [{ start: '9:x', end: '10:30' }, 0, false],
    [{ mode: 'duration', duration: '90' }, 90, false],
    [{ mode: 'duration', duration: '-5' }, 0, false],
    [{ mode: 'duration', duration: 'abc' }, 0, false],
    [{ mode: 'duration', start: '23:30', end: '00:15', duration: '10' }, 10, false],
  ] as const)('%o: %i min, next day %s', (over, minutes, nextDay) => {
    const t = times(over as Partial<FormTimes>)
    expect(formTotalMinutes(t)).toBe(minutes)
    expect(endsNextDay(t)).toBe(nextDay)
  })

  it('saves 2,700 s for 23:30 to 00:15 and then starts at 00:15 the next day, ending 00:30', () => {
    const t = times({ start: '23:30', end: '00:15' })
    const saved = formSpan(t)!
    expect((saved.end.getTime() - saved.start.getTime()) / 1000).toBe(2700)
    expect(timesAfterSave(t, saved.end)).toMatchObject({ date: '2025-02-04', start: '00:15', end: '00:30' })
  })

  it('keeps the end text in duration mode after a save', () => {
    const t = times({ mode: 'duration', start: '08:00', end: '09:30', duration: '90' })
    const saved = formSpan(t)!
    expect(timesAfterSave(t, saved.end)).toMatchObject({
      date: '2025-02-03',
      start: '09:30',
      end: '09:30',
      duration: '90',
    })
  })

  it('sets the end of a duration and a chip from the start', () => {
    expect(clockAfter('2025-02-03', '08:00', 90)).toBe('09:30')
    expect(clockAfter('2025-02-03', '20:00', 480)).toBe('04:00')
  })

  it('counts the lived minutes across DST nights and moves to the next calendar day', () => {
    useTimeZone('Europe/Prague')
    // 30 March 2025: clocks go from 02:00 to 03:00.
    expect(formTotalMinutes(times({ date: '2025-03-30', start: '01:30', end: '03:30' }))).toBe(60)
    // 26 October 2025: 03:00 goes back to 02:00.
    expect(formTotalMinutes(times({ date: '2025-10-26', start: '01:30', end: '03:30' }))).toBe(180)
    const t = times({ date: '2025-03-29', start: '23:30', end: '00:15' })
    const saved = formSpan(t)!
    expect((saved.end.getTime() - saved.start.getTime()) / 1000).toBe(2700)
    expect(timesAfterSave(t, saved.end)).toMatchObject({ date: '2025-03-30', start: '00:15', end: '00:30' })
    const overChange = times({ date: '2025-03-29', start: '23:00', end: '04:00' })
    expect(formTotalMinutes(overChange)).toBe(240)
    expect(timesAfterSave(overChange, formSpan(overChange)!.end).date).toBe('2025-03-30')
  })
})
