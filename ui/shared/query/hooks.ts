// The query hooks of the pages: what each reads, how long its answer counts as fresh, how long it is
// kept once unused, and what is polled.
import { keepPreviousData, useQuery } from '@tanstack/react-query'
import type { TimerStateDto } from '../bridge'
import { getCurrentUser, getMyOpenIssues, getTimerState, searchIssuesCache, searchJiraIssues } from '../commands/client'
import { listDrafts } from '../offline/drafts'
import { CACHE_TIMES, queryKeys } from './keys'

/** Two timer states show the same thing: the issue id alone does not count. */
export function sameTimerState(a: TimerStateDto, b: TimerStateDto): boolean {
  return (
    a.isRunning === b.isRunning && a.issueKey === b.issueKey && a.startedAt === b.startedAt && a.comment === b.comment
  )
}

/** The running timer, polled every second; an answer that shows the same thing keeps the previous record. */
export function useTimerState() {
  return useQuery({
    queryKey: queryKeys.timerState,
    queryFn: getTimerState,
    refetchInterval: CACHE_TIMES.timerPollMs,
    structuralSharing: (previous: unknown, next: unknown) =>
      previous !== undefined && sameTimerState(previous as TimerStateDto, next as TimerStateDto) ? previous : next,
  })
}

/** The Jira user; read once per page life. */
export function useCurrentUser() {
  return useQuery({ queryKey: queryKeys.currentUser, queryFn: getCurrentUser, staleTime: Infinity })
}

/** Issues of the local cache matching the text; the previous answer stays while a new one loads. */
export function useCachedIssues(query: string) {
  return useQuery({
    queryKey: queryKeys.cachedIssues(query),
    queryFn: () => searchIssuesCache(query),
    enabled: query !== '',
    placeholderData: keepPreviousData,
  })
}

/** Issues found by Jira's own search; the previous answer stays while a new one loads. */
export function useLiveJiraSearch(query: string | null | undefined) {
  return useQuery({
    queryKey: queryKeys.jiraSearch(query),
    queryFn: () => searchJiraIssues(query ?? ''),
    enabled: Boolean(query),
    staleTime: CACHE_TIMES.jiraSearchFreshMs,
    placeholderData: keepPreviousData,
  })
}

export function useMyOpenIssues() {
  return useQuery({
    queryKey: queryKeys.myOpenIssues,
    queryFn: getMyOpenIssues,
    staleTime: CACHE_TIMES.myOpenIssuesFreshMs,
  })
}

/** The user's hosted drafts (without the queue: `useWorklogEntries` joins them). */
export function useDraftWorklogs() {
  return useQuery({
    queryKey: queryKeys.draftWorklogs,
    queryFn: listDrafts,
    staleTime: CACHE_TIMES.draftsFreshMs,
    gcTime: CACHE_TIMES.keepMs,
  })
}

export { useFavorites } from './favorites'
