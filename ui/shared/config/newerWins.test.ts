import { describe, expect, it } from 'vitest'
import { isNewer } from './newerWins'

// Each row: the service's time, the copy's time, whether the row replaces the copy, and whether
// comparing the texts would say the same (the cases where it would not are why instants are compared).
const CASES: [string, string | null, string | null, boolean, boolean][] = [
  ['no copy time', '2026-03-02T09:00:00+00:00', null, true, true],
  ['a row without a time', null, '2026-03-02T09:00:00.000Z', false, true],
  ['clearly later', '2026-03-02T10:00:00+00:00', '2026-03-02T09:00:00.000Z', true, true],
  [
    'the same instant, service form against page form',
    '2026-03-02T09:00:00+00:00',
    '2026-03-02T09:00:00.000Z',
    false,
    true,
  ],
  [
    'a tenth of a second later than a copy written without a fraction',
    '2026-03-02T09:00:00.1+00:00',
    '2026-03-02T09:00:00Z',
    true,
    false,
  ],
  ['half a second later, shorter fraction', '2026-03-02T09:00:00.5+00:00', '2026-03-02T09:00:00.400Z', true, true],
  [
    "microseconds later than the copy's milliseconds: the same millisecond",
    '2026-03-02T09:00:00.000123+00:00',
    '2026-03-02T09:00:00.000Z',
    false,
    true,
  ],
  [
    'an earlier instant written with an offset sorts later as text',
    '2026-03-02T10:30:00+02:00',
    '2026-03-02T09:00:00.000Z',
    false,
    false,
  ],
  [
    'a later instant written with a negative offset sorts first as text',
    '2026-03-02T05:00:00-05:00',
    '2026-03-02T09:30:00.000Z',
    true,
    false,
  ],
  ['an unreadable row time', 'yesterday', '2026-03-02T09:00:00.000Z', false, false],
]

describe('newer wins', () => {
  it.each(CASES)('%s', (_name, row, copy, expected, textAgrees) => {
    expect(isNewer(row, copy)).toBe(expected)
    // The case tells the two rules apart where they disagree.
    const byText = copy === null ? true : row !== null && row > copy
    expect(byText === expected).toBe(textAgrees)
  })
})
