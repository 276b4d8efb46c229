// Public holidays of the effective region: computed with the date-holidays library (national
// public holidays only, English names, the library loaded on first use) and cached per year in the
// user-data store, so a year is computed once and not again at every start.
import { useEffect, useMemo, useState } from 'react'
import { getRegionCode } from '../../shared/commands/client'
import { UDS_KEYS, udsGet, udsReady, udsSet } from '../../shared/uds/userData'
import { useConfig } from '../config/ConfigProvider'

export interface HolidayEntry {
  /** "YYYY-MM-DD" */
  date: string
  name: string
}

/** What `usePublicHolidays` gives: the holiday dates of a year and their names. */
export interface PublicHolidays {
  dates: ReadonlySet<string>
  nameFor: (date: string) => string | undefined
}

/** One year's stored holidays. `dataVersion` is extra: readers that do not know it ignore it. */
export interface HolidayCacheEntry {
  region: string
  year: number
  entries: HolidayEntry[]
  /** ms: the end of 31 December of the year, local time. */
  expiresAt: number
  /** The holiday data the entries were computed with; absent in entries stored before it existed. */
  dataVersion?: string
}

export type HolidayCache = Record<string, HolidayCacheEntry>

/** The version of the holiday data in this build ("date-holidays@x.y.z"). */
export const HOLIDAY_DATA_VERSION: string = __HOLIDAY_DATA_VERSION__

/** The region used when neither the user nor the system names one. */
export const FALLBACK_REGION = 'CZ'

/** Trimmed and upper-cased; exactly two letters A to Z, anything else is null. */
export function normalizeRegionCode(code: string | null | undefined): string | null {
  if (typeof code !== 'string') return null
  const normal = code.trim().toUpperCase()
  return /^[A-Z]{2}$/.test(normal) ? normal : null
}

/** The end of 31 December of a year, local time, in ms. */
export function yearEndMs(year: number): number {
  return new Date(year + 1, 0, 1).getTime() - 1
}

/**
 * Whether a stored entry may be used for the region and year. An entry of a past year stays good
 * for ever; one of the current or a later year holds until its year ends, and only while it was
 * computed with this build's holiday data (a newer library's corrections otherwise wait a year).
 */
export function isCacheEntryUsable(
  entry: unknown,
  region: string,
  year: number,
  now: number,
  dataVersion: string = HOLIDAY_DATA_VERSION,
): entry is HolidayCacheEntry {
  if (typeof entry !== 'object' || entry === null) return false
  const stored = entry as Partial<HolidayCacheEntry>
  if (stored.region !== region || !Array.isArray(stored.entries)) return false
  const currentYear = new Date(now).getFullYear()
  if (year < currentYear) return true
  return typeof stored.expiresAt === 'number' && now < stored.expiresAt && stored.dataVersion === dataVersion
}

type HolidaysCtor = typeof import('date-holidays').default
type HolidaysInstance = InstanceType<HolidaysCtor>

let library: Promise<HolidaysCtor> | null = null
const calendars = new Map<string, HolidaysInstance>()
let nativeRegion: Promise<string | null> | null = null
const computing = new Map<string, Promise<HolidayEntry[]>>()

/** Forgets the page-lifetime state (library instances, the native region, computations under way); for tests. */
export function resetHolidayState(): void {
  calendars.clear()
  nativeRegion = null
  computing.clear()
}

function loadLibrary(): Promise<HolidaysCtor> {
  library ??= import('date-holidays').then((module) => module.default)
  return library
}

async function calendarFor(region: string): Promise<HolidaysInstance> {
  const known = calendars.get(region)
  if (known) return known
  const Holidays = await loadLibrary()
  const calendar = new Holidays()
  // The library accepts any code and then lists nothing; a code its data lacks is a failure here.
  if (!Object.hasOwn(calendar.getCountries(), region)) throw new Error(`no holiday data for region "${region}"`)
  calendar.init(region)
  calendar.setLanguages('en')
  calendars.set(region, calendar)
  return calendar
}

/**
 * The national public holidays of the region's year, English names, in date order (bank holidays
 * and observances left out). Throws when the region is unknown to the data.
 */
export async function computePublicHolidays(region: string, year: number): Promise<HolidayEntry[]> {
  const calendar = await calendarFor(region)
  return calendar
    .getHolidays(year)
    .filter((holiday) => holiday.type === 'public')
    .map((holiday) => ({ date: holiday.date.slice(0, 10), name: holiday.name }))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0))
}

/** The system's region, asked once per page; a failure counts as none. */
function systemRegion(): Promise<string | null> {
  nativeRegion ??= getRegionCode().then(normalizeRegionCode, () => null)
  return nativeRegion
}

/** The region whose holidays count: the user's override, else the system's, else CZ. */
export async function effectiveRegion(override: string | null): Promise<string> {
  return normalizeRegionCode(override) ?? (await systemRegion()) ?? FALLBACK_REGION
}

function readCache(): HolidayCache {
  const stored = udsGet(UDS_KEYS.HOLIDAYS)
  return typeof stored === 'object' && stored !== null && !Array.isArray(stored) ? { ...(stored as HolidayCache) } : {}
}

/**
 * The holidays of the region and year: from the cache when its entry may be used, else computed
 * and stored (an entry of another region or older data is replaced). A failed computation is logged
 * and stored as a year without holidays.
 */
export async function loadPublicHolidays(
  region: string,
  year: number,
  now: number = Date.now(),
): Promise<HolidayEntry[]> {
  await udsReady()
  const cached = readCache()[String(year)]
  if (isCacheEntryUsable(cached, region, year, now)) return cached.entries
  const key = `${region}:${year}`
  const running = computing.get(key)
  if (running) return running
  const work = (async () => {
    let entries: HolidayEntry[]
    try {
      entries = await computePublicHolidays(region, year)
    } catch (error) {
      console.error('[holidays] compute failed:', error)
      entries = []
    }
    const cache = readCache()
    cache[String(year)] = { region, year, entries, expiresAt: yearEndMs(year), dataVersion: HOLIDAY_DATA_VERSION }
    udsSet(UDS_KEYS.HOLIDAYS, cache)
    return entries
  })()
  computing.set(key, work)
  try {
    return await work
  } finally {
    computing.delete(key)
  }
}

const NO_ENTRIES: HolidayEntry[] = []

/** The holidays as a set of dates and a name look-up. */
export function toPublicHolidays(entries: readonly HolidayEntry[]): PublicHolidays {
  const names = new Map<string, string>()
  for (const entry of entries) if (!names.has(entry.date)) names.set(entry.date, entry.name)
  return { dates: new Set(names.keys()), nameFor: (date) => names.get(date) }
}

/**
 * The public holidays of a year in the effective region; empty until known. Follows the year and
 * the region override; a result that arrives after either changed again is dropped.
 */
export function usePublicHolidays(year: number): PublicHolidays {
  const { regionOverride } = useConfig()
  const [loaded, setLoaded] = useState<{ year: number; override: string | null; entries: HolidayEntry[] } | null>(null)

  useEffect(() => {
    let current = true
    void (async () => {
      await udsReady()
      const region = await effectiveRegion(regionOverride)
      const entries = await loadPublicHolidays(region, year)
      if (current) setLoaded({ year, override: regionOverride, entries })
    })()
    return () => {
      current = false
    }
  }, [year, regionOverride])

  const entries = loaded && loaded.year === year && loaded.override === regionOverride ? loaded.entries : NO_ENTRIES
  return useMemo(() => toPublicHolidays(entries), [entries])
}
