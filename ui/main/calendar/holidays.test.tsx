import { act, renderHook, waitFor } from '@testing-library/react'
import Holidays from 'date-holidays'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useConfig } from '../config/ConfigProvider'
import { setUpConfig, tearDownConfig, type ConfigHarness } from '../../test-support/configHarness'
import { THREE_ZONES, useTimeZone } from '../../test-support/tz'
import {
  HOLIDAY_DATA_VERSION,
  computePublicHolidays,
  isCacheEntryUsable,
  loadPublicHolidays,
  normalizeRegionCode,
  resetHolidayState,
  usePublicHolidays,
  yearEndMs,
  type HolidayCacheEntry,
} from './holidays'

/** The regions the settings offer. */
const REGIONS = [
  'CZ',
  'SK',
  'PL',
  'DE',
  'AT',
  'HU',
  'GB',
  'IE',
  'FR',
  'ES',
  'IT',
  'NL',
  'BE',
  'CH',
  'SE',
  'NO',
  'DK',
  'FI',
  'PT',
  'RO',
  'UA',
  'US',
]

beforeEach(() => resetHolidayState())
afterEach(() => vi.restoreAllMocks())

describe('the holiday computation on the real data', () => {
  it('gives every offered region only public holidays of the year, dated YYYY-MM-DD, in order', async () => {
    for (const region of REGIONS) {
      const entries = await computePublicHolidays(region, 2025)
      expect(entries.length, region).toBeGreaterThan(4)
      for (const entry of entries) expect(entry.date, region).toMatch(/^2025-\d{2}-\d{2}$/)
      expect(
        entries.map((e) => e.date),
        region,
      ).toEqual([...entries.map((e) => e.date)].sort())
      // Nothing the library does not call public survives (bank holidays, observances, optional days).
      const library = new Holidays(region)
      const publicDays = new Set(
        library
          .getHolidays(2025)
          .filter((h) => h.type === 'public')
          .map((h) => h.date.slice(0, 10)),
      )
      for (const entry of entries) expect(publicDays.has(entry.date), `${region} ${entry.date}`).toBe(true)
    }
  })

  it.each(THREE_ZONES)(
    'names national holidays in English and leaves regional and bank days out (%s)',
    async (zone) => {
      useTimeZone(zone)
      const byDate = async (region: string, year: number) =>
        new Map((await computePublicHolidays(region, year)).map((e) => [e.date, e.name]))
      const cz = await byDate('CZ', 2025)
      const de = await byDate('DE', 2025)
      const us = await byDate('US', 2025)
      expect(cz.has('2025-07-05')).toBe(true)
      expect(de.get('2025-10-03')).toBe('National Holiday')
      expect(de.get('2025-01-01')).toBe('New Year’s Day')
      expect(us.has('2025-07-04')).toBe(true)
      // Epiphany and Reformation Day are holidays of some German states only; Christmas Eve is a bank half-day.
      expect(de.has('2025-01-06')).toBe(false)
      expect(de.has('2025-10-31')).toBe(false)
      expect(de.has('2025-12-24')).toBe(false)
    },
  )

  it('keeps each year to its own dates across December and January', async () => {
    // New Year's Day 2022 fell on a Saturday: the US observed it on Friday 31 December 2021.
    const us2021 = await computePublicHolidays('US', 2021)
    const us2022 = await computePublicHolidays('US', 2022)
    expect(us2021.at(-1)).toEqual({ date: '2021-12-31', name: 'New Year’s Day (substitute day)' })
    expect(us2022[0]).toEqual({ date: '2022-01-01', name: 'New Year’s Day' })
    expect(us2022.every((e) => e.date.startsWith('2022-'))).toBe(true)
    const cz2026 = await computePublicHolidays('CZ', 2026)
    expect(cz2026[0]?.date).toBe('2026-01-01')
  })

  it('an unknown region logs one failure, gives an empty year, and caches it', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const h = await setUpConfig()
    try {
      await expect(computePublicHolidays('ZZ', 2025)).rejects.toThrow(/ZZ/)
      errors.mockClear()
      expect(await loadPublicHolidays('ZZ', 2025, Date.UTC(2025, 5, 1))).toEqual([])
      expect(errors).toHaveBeenCalledTimes(1)
      expect(errors.mock.calls[0]?.[0]).toBe('[holidays] compute failed:')
      expect((h.uds.get('public-holidays-cache') as Record<string, HolidayCacheEntry>)['2025']).toMatchObject({
        region: 'ZZ',
        entries: [],
      })
    } finally {
      tearDownConfig(h)
    }
  })
})

describe('the holiday cache', () => {
  const NOW = new Date(2026, 5, 15, 12).getTime()
  const entry = (over: Partial<HolidayCacheEntry> & { year: number }): HolidayCacheEntry => ({
    region: 'CZ',
    entries: [{ date: `${over.year}-01-01`, name: 'x' }],
    expiresAt: yearEndMs(over.year),
    dataVersion: HOLIDAY_DATA_VERSION,
    ...over,
  })

  it.each(THREE_ZONES)('decides which stored entries may be used (%s)', (zone) => {
    useTimeZone(zone)
    const now = new Date(2026, 5, 15, 12).getTime()
    const cases: [string, unknown, number, boolean][] = [
      ['this year, this data', entry({ year: 2026 }), 2026, true],
      ['next year, this data', entry({ year: 2027 }), 2027, true],
      ['this year, other data', entry({ year: 2026, dataVersion: 'date-holidays@0.0.1' }), 2026, false],
      [
        'this year, stored before the data version existed',
        { ...entry({ year: 2026 }), dataVersion: undefined },
        2026,
        false,
      ],
      ['next year, other data', entry({ year: 2027, dataVersion: 'date-holidays@0.0.1' }), 2027, false],
      [
        'last year, other data: past years never change',
        entry({ year: 2025, dataVersion: 'date-holidays@0.0.1' }),
        2025,
        true,
      ],
      ['last year, no version', { ...entry({ year: 2025 }), dataVersion: undefined }, 2025, true],
      ['this year, expired', entry({ year: 2026, expiresAt: now - 1 }), 2026, false],
      ['another region', entry({ year: 2026, region: 'DE' }), 2026, false],
      ['entries not a list', { ...entry({ year: 2026 }), entries: 'x' }, 2026, false],
      ['nothing stored', undefined, 2026, false],
    ]
    for (const [name, stored, year, usable] of cases)
      expect(isCacheEntryUsable(stored, 'CZ', year, now), name).toBe(usable)
  })

  let h: ConfigHarness | null = null
  afterEach(() => {
    tearDownConfig(h)
    h = null
  })

  it('recomputes an entry of other data or another region, keeps the other years, and stamps the data version', async () => {
    const stale = entry({
      year: 2026,
      entries: [{ date: '2026-02-30', name: 'Wrong' }],
      dataVersion: 'date-holidays@0.0.1',
    })
    const past = entry({
      year: 2025,
      region: 'CZ',
      entries: [{ date: '2025-01-01', name: 'Kept' }],
      dataVersion: undefined,
    })
    h = await setUpConfig({ uds: { 'public-holidays-cache': { 2026: stale, 2025: past } } })
    const fresh = await loadPublicHolidays('CZ', 2026, NOW)
    expect(fresh.some((e) => e.name === 'Wrong')).toBe(false)
    expect(fresh.map((e) => e.date)).toContain('2026-07-06')
    const stored = h.uds.get('public-holidays-cache') as Record<string, HolidayCacheEntry>
    expect(stored['2026']).toEqual({
      region: 'CZ',
      year: 2026,
      entries: fresh,
      expiresAt: yearEndMs(2026),
      dataVersion: HOLIDAY_DATA_VERSION,
    })
    expect(stored['2025']).toEqual(past)
    expect(await loadPublicHolidays('CZ', 2025, NOW)).toEqual([{ date: '2025-01-01', name: 'Kept' }])

    const german = await loadPublicHolidays('DE', 2026, NOW)
    expect(german.map((e) => e.date)).toContain('2026-10-03')
    expect((h.uds.get('public-holidays-cache') as Record<string, HolidayCacheEntry>)['2026']?.region).toBe('DE')
  })

  it('uses a usable entry without computing', async () => {
    const mine = entry({ year: 2026, entries: [{ date: '2026-03-03', name: 'From the cache' }] })
    h = await setUpConfig({ uds: { 'public-holidays-cache': { 2026: mine } } })
    expect(await loadPublicHolidays('CZ', 2026, NOW)).toEqual(mine.entries)
  })
})

describe('usePublicHolidays', () => {
  let h: ConfigHarness | null = null
  afterEach(() => {
    tearDownConfig(h)
    h = null
  })

  const render = (year: number) =>
    renderHook(({ y }) => ({ holidays: usePublicHolidays(y), config: useConfig() }), {
      initialProps: { y: year },
      wrapper: h!.wrapper,
    })

  it('follows the override, falling back to the system region for an invalid one', async () => {
    h = await setUpConfig({ native: { regionCode: 'us' } })
    const hook = render(2025)
    await waitFor(() => expect(hook.result.current.holidays.dates.has('2025-07-04')).toBe(true))
    act(() => hook.result.current.config.setRegionOverride('de '))
    await waitFor(() => expect(hook.result.current.holidays.nameFor('2025-10-03')).toBe('National Holiday'))
    expect(hook.result.current.holidays.dates.has('2025-07-04')).toBe(false)
    act(() => hook.result.current.config.setRegionOverride('Deu'))
    await waitFor(() => expect(hook.result.current.holidays.dates.has('2025-07-04')).toBe(true))
    expect(normalizeRegionCode('Deu')).toBeNull()
  })

  it('falls back to CZ when the system region cannot be read', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    h = await setUpConfig({
      native: { regionCode: 'US' },
      bridge: (fake) => ({
        ...fake,
        invoke: ((cmd: string, args?: unknown) =>
          cmd === 'get_region_code'
            ? Promise.reject(new Error('no locale'))
            : fake.invoke(cmd as never, args as never)) as typeof fake.invoke,
      }),
    })
    const hook = render(2025)
    await waitFor(() => expect(hook.result.current.holidays.nameFor('2025-07-05')).toBeDefined())
    expect(hook.result.current.holidays.dates.has('2025-07-04')).toBe(false)
  })

  it('is empty until known and shows only the year asked for, whatever answers last', async () => {
    const cached: HolidayCacheEntry = {
      region: 'CZ',
      year: 2026,
      entries: [{ date: '2026-05-01', name: 'Cached' }],
      expiresAt: yearEndMs(2026),
      dataVersion: HOLIDAY_DATA_VERSION,
    }
    h = await setUpConfig({ uds: { 'public-holidays-cache': { 2026: cached } } })
    const hook = render(2025)
    expect(hook.result.current.holidays.dates.size).toBe(0)
    // 2025 is being computed (slow) when the year moves to 2026 (from the cache, fast).
    hook.rerender({ y: 2026 })
    await waitFor(() => expect(hook.result.current.holidays.nameFor('2026-05-01')).toBe('Cached'))
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)))
    expect([...hook.result.current.holidays.dates]).toEqual(['2026-05-01'])
  })
})
