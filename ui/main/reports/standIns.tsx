// Small local forms of pieces the calendar owns (today's date, the public holidays). The reports screen uses these until those land, then theirs.
import { useQuery } from '@tanstack/react-query'
import { useEffect, useState } from 'react'
import { getRegionCode } from '../../shared/commands/client'
import { formatDay } from '../../shared/time/jira'

/** Today as "YYYY-MM-DD", renewed at local midnight. */
export function useTodayText(): string {
  const [today, setToday] = useState(() => formatDay(new Date()))
  useEffect(() => {
    const now = new Date()
    const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1)
    const timer = setTimeout(() => setToday(formatDay(new Date())), next.getTime() - now.getTime() + 50)
    return () => clearTimeout(timer)
  }, [today])
  return today
}

type HolidaysModule = typeof import('date-holidays')

async function holidayDates(region: string, year: number): Promise<string[]> {
  const loaded = (await import('date-holidays')) as HolidaysModule & { default: HolidaysModule['default'] }
  const Holidays = loaded.default
  const calendar = new Holidays(region, { languages: ['en'] })
  const list = calendar.getHolidays(year) || []
  return list.filter((h) => h.type === 'public').map((h) => h.date.slice(0, 10))
}

const EMPTY = new Set<string>()

/** The public-holiday dates of the native region for the given years (empty until computed or on failure). */
export function useHolidayDates(years: readonly number[]): ReadonlySet<string> {
  const region = useQuery({ queryKey: ['region-code'], queryFn: getRegionCode, staleTime: Infinity, retry: false })
  const code = (region.data ?? (region.isError ? 'CZ' : null))?.trim().toUpperCase() ?? null
  const key = [...new Set(years)].sort().join(',')
  const holidays = useQuery({
    queryKey: ['report-holidays', code, key],
    enabled: code !== null,
    staleTime: Infinity,
    queryFn: async () => {
      try {
        const lists = await Promise.all(key.split(',').map((year) => holidayDates(code!, Number(year))))
        return new Set(lists.flat())
      } catch (error) {
        console.warn('[holidays] compute failed:', error)
        return new Set<string>()
      }
    },
  })
  return holidays.data ?? EMPTY
}
