// Which holidays the reports mark: the calendar's, for the region the user chose in the goals
// settings, else the system's, else the fallback, from the stored cache where it holds the year.
import { renderHook, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setUpConfig, tearDownConfig, type ConfigHarness } from '../../test-support/configHarness'
import { resetHolidayState } from '../calendar/holidays'
import { useReportHolidays } from './useReportHolidays'
import { PATIENCE_MS } from '../../test-support/patience'

let h: ConfigHarness | null = null

beforeEach(() => resetHolidayState())
afterEach(() => {
  tearDownConfig(h)
  h = null
})

// 8 May is a public holiday in Czechia only, 3 October in Germany only; 6 March in neither.
const STORED_2024 = { 2024: { region: 'CZ', year: 2024, entries: [{ date: '2024-03-06', name: 'Founders Day' }] } }

describe('the holidays the reports mark', () => {
  it.each([
    ["the system's region", 'CZ', {}, [2025, 2025], ['2025-05-08'], ['2025-10-03']],
    [
      "the override of the goals settings before the system's region",
      'CZ',
      { 'holiday-region-override': 'DE' },
      [2025, 2025],
      ['2025-10-03'],
      ['2025-05-08'],
    ],
    ['the fallback region when the system names none', null, {}, [2025, 2025], ['2025-05-08'], ['2025-10-03']],
    [
      'the stored year, not computed again',
      'CZ',
      { 'public-holidays-cache': STORED_2024 },
      [2024, 2024],
      ['2024-03-06'],
      ['2024-05-08'],
    ],
    ['both years of a period from December to January', 'CZ', {}, [2024, 2025], ['2024-12-25', '2025-01-01'], []],
  ] as const)('%s', async (_, regionCode, uds, [first, last], marked, unmarked) => {
    h = await setUpConfig({ native: { regionCode }, uds })
    const { result } = renderHook(() => useReportHolidays(first, last), { wrapper: h.wrapper })
    // The holiday library loads on first use: slow on a busy machine.
    await waitFor(
      () => {
        for (const day of marked) expect(result.current.has(day), day).toBe(true)
      },
      { timeout: PATIENCE_MS },
    )
    for (const day of unmarked) expect(result.current.has(day), day).toBe(false)
  })
})
