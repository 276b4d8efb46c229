// Which cached answers a change makes stale.
import type { QueryClient } from '@tanstack/react-query'
import { queryKeys } from './keys'

/**
 * Marks every cached date range stale and reads all of them again, those on screen and those only
 * kept; resolves when the re-reads have ended. Any worklog or draft change may move an entry into or
 * out of any range, so the instant of the change does not narrow it.
 */
export async function invalidateWorklogsForEntry(cache: QueryClient, _instant?: number | Date | null): Promise<void> {
  await cache.invalidateQueries({ queryKey: queryKeys.worklogRangeAll, refetchType: 'all' })
}

/** Reads again the date ranges a screen shows now. */
export async function refetchShownRanges(cache: QueryClient): Promise<void> {
  await cache.refetchQueries({ queryKey: queryKeys.worklogRangeAll, type: 'active' })
}

/** Marks the drafts stale (the shown list reads them again). */
export async function invalidateDrafts(cache: QueryClient): Promise<void> {
  await cache.invalidateQueries({ queryKey: queryKeys.draftWorklogs })
}
