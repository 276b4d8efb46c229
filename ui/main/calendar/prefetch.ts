// Loads one day's worklog range into the query cache ahead of a move to the time log, under the very
// key the time log reads that day by, so the day opens from the cache.
import type { QueryClient } from '@tanstack/react-query'
import { getWorklogRange } from '../../shared/commands/client'
import { queryKeys } from '../../shared/query/keys'
import { toJqlDates } from '../../shared/time/jira'

/** How long a prefetched day counts as fresh. */
export const PREFETCH_FRESH_MS = 300_000

/** The local day of "YYYY-MM-DD": its first and last millisecond. */
export function localDayBounds(day: string): { start: Date; end: Date } {
  const [year, month, date] = day.split('-').map(Number) as [number, number, number]
  const start = new Date(year, month - 1, date)
  // The next calendar day's midnight, not 24 h later: daylight-saving days have 23 or 25 hours.
  const end = new Date(new Date(year, month - 1, date + 1).getTime() - 1)
  return { start, end }
}

/** Fetches the day's range (fresh for 5 minutes); rejects when the read fails. */
export async function prefetchDayRange(cache: QueryClient, day: string): Promise<void> {
  const { start, end } = localDayBounds(day)
  const { startDate, endDate } = toJqlDates(start, start)
  await cache.fetchQuery({
    queryKey: queryKeys.worklogRange(startDate, endDate),
    queryFn: () => getWorklogRange(startDate, endDate, start.getTime(), end.getTime()),
    staleTime: PREFETCH_FRESH_MS,
  })
}
