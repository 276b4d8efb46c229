// Loads one day's range into the cache under the time log's key, until the calendar's own lands.
import type { QueryClient } from '@tanstack/react-query'
import { getWorklogRange } from '../../shared/commands/client'
import { queryKeys } from '../../shared/query/keys'
import { toJqlDates } from '../../shared/time/jira'

export async function prefetchDayRange(cache: QueryClient, day: string): Promise<void> {
  const [year, month, date] = day.split('-').map(Number) as [number, number, number]
  const start = new Date(year, month - 1, date)
  const end = new Date(new Date(year, month - 1, date + 1).getTime() - 1)
  const { startDate, endDate } = toJqlDates(start, start)
  await cache.fetchQuery({
    queryKey: queryKeys.worklogRange(startDate, endDate),
    queryFn: () => getWorklogRange(startDate, endDate, start.getTime(), end.getTime()),
    staleTime: 300_000,
  })
}
