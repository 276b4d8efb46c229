import { describe, expect, it } from 'vitest'
import { MAX_DAY_LABELS, labelInterval } from './DailyHoursChart'

describe('day labels under the chart', () => {
  // The axis labels the days at 0, step, 2 step, ... where step is the interval plus one.
  it.each([
    [1, 1], [7, 7], [16, 16], [17, 9], [31, 16], [60, 15], [365, 16], [366, 16],
  ])('%i days show %i labels, never more than the maximum, every day of a short period', (days, shown) => {
    const step = labelInterval(days) + 1
    expect(Math.ceil(days / step)).toBe(shown)
    expect(shown).toBeLessThanOrEqual(MAX_DAY_LABELS)
  })
})
