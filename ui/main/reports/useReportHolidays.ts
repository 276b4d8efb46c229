// The public holidays the reports mark: those of the period's first and of its last year, in the
// effective region (the user's override, else the system's, else the fallback), as the calendar keeps them.
import { useMemo } from 'react'
import { usePublicHolidays } from '../calendar/holidays'

/** The public-holiday dates of both years (one year when they are the same); empty until known. */
export function useReportHolidays(firstYear: number, lastYear: number): ReadonlySet<string> {
  const first = usePublicHolidays(firstYear).dates
  const last = usePublicHolidays(lastYear).dates
  return useMemo(
    () => (firstYear === lastYear ? first : new Set([...first, ...last])),
    [first, last, firstYear, lastYear],
  )
}
