// The entry list of a period: the user's Jira worklogs of the padded range read, joined with the
// drafts and the pending-drafts queue, filtered to the exact local bounds, newest first.
import { useQuery } from '@tanstack/react-query'
import { useMemo } from 'react'
import type { IssueDto, WorklogRangeResult } from '../bridge'
import { getWorklogRange } from '../commands/client'
import { useConnectivity } from '../offline/ConnectivityProvider'
import { readDraftQueue } from '../offline/draftQueue'
import { whenListsRest } from '../ui/listRest'
import { mergeDrafts } from '../offline/mergeDrafts'
import { EMPTY_ISSUES, buildWorklogEntries, issuesByKeyOf, type TimeLogEntry } from './entries'
import { useCurrentUser, useDraftWorklogs } from './hooks'
import { CACHE_TIMES, queryKeys } from './keys'
import { usePendingDraftVersion } from './usePendingDraftVersion'

/**
 * How often a range is read again: never while the page counts as offline, every 5 s while its last
 * answer came from the local store or said that the native side is still revalidating the range
 * (it refreshes it from Jira in the background), every 60 s otherwise. The revalidation's progress
 * events re-read the range sooner; the poll ends the wait even when the last of them came while the
 * range's first read was still on its way (a read already running takes no second one).
 */
export function rangePollInterval(data: WorklogRangeResult | undefined, isOffline: boolean): number | false {
  if (isOffline) return false
  return data?.fromCache || data?.revalidating ? CACHE_TIMES.rangePollFromCacheMs : CACHE_TIMES.rangePollMs
}

/** The read of a period's range under its key and cache times (for the hook, and to start it early). */
export function worklogRangeQuery(
  startDate: string,
  endDate: string,
  start: Date | null | undefined,
  end: Date | null | undefined,
) {
  return {
    queryKey: queryKeys.worklogRange(startDate, endDate),
    // A read (most often the poll that refreshes a shown range) waits while a list scrolls.
    queryFn: async () => {
      await whenListsRest()
      return getWorklogRange(startDate, endDate, start?.getTime() ?? 0, end?.getTime() ?? 0)
    },
    staleTime: CACHE_TIMES.rangeFreshMs,
    gcTime: CACHE_TIMES.keepMs,
  }
}

/** The range query of a period, keyed by its padded dates. */
export function useWorklogRange(
  startDate: string | null | undefined,
  endDate: string | null | undefined,
  start: Date | null | undefined,
  end: Date | null | undefined,
) {
  const { isOffline } = useConnectivity()
  return useQuery({
    ...worklogRangeQuery(startDate ?? '', endDate ?? '', start, end),
    enabled: Boolean(startDate && endDate),
    refetchInterval: (query) => rangePollInterval(query.state.data, isOffline),
  })
}

export interface WorklogEntries {
  entries: TimeLogEntry[]
  issuesByKey: Map<string, IssueDto>
  isLoading: boolean
  offlineUncached: boolean
}

/**
 * The entries of the local period [start, end], both bounds included; startDate and endDate are
 * the padded query dates of `toJqlDates`.
 */
export function useWorklogEntries(
  startDate: string | null | undefined,
  endDate: string | null | undefined,
  start: Date,
  end: Date,
): WorklogEntries {
  const { data: user } = useCurrentUser()
  const range = useWorklogRange(startDate, endDate, start, end)
  const { data: hostedDrafts } = useDraftWorklogs()
  const draftVersion = usePendingDraftVersion()
  const startMs = start.getTime()
  const endMs = end.getTime()
  const answer = range.data

  const issuesByKey = useMemo(() => issuesByKeyOf(answer?.issues ?? EMPTY_ISSUES), [answer])
  // The queue is read afresh whenever it changes (draftVersion) or the hosted list does.
  const drafts = useMemo(() => {
    void draftVersion
    return mergeDrafts(hostedDrafts ?? [], readDraftQueue())
  }, [hostedDrafts, draftVersion])
  const entries = useMemo(
    () => buildWorklogEntries(answer, issuesByKey, drafts, user, startMs, endMs),
    [answer, issuesByKey, drafts, user, startMs, endMs],
  )

  return {
    entries,
    issuesByKey,
    isLoading: entries.length === 0 && ((range.isLoading && answer === undefined) || Boolean(answer?.revalidating)),
    offlineUncached: answer?.offlineUncached ?? false,
  }
}
