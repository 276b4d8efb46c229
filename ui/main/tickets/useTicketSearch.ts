// The ticket search of every ticket picker in the main window: with nothing typed, the favourites
// and the open issues assigned to the user; while typing, the local cache's matches, or Jira's own
// answer when the user asked for a live search of exactly this text; a live-search row always last.
// The pickers show what this returns unchanged.
import { useCallback, useEffect, useMemo, useState } from 'react'
import type { IssueDto } from '../../shared/bridge'
import { useToggleFavorite, type FavoriteIssue } from '../../shared/query/favorites'
import { useCachedIssues, useFavorites, useLiveJiraSearch, useMyOpenIssues } from '../../shared/query/hooks'

/** The issue key of the live-search row: NUL first, so it never equals a real key. */
export const LIVE_SEARCH_KEY = '\u0000live-search'

export const FAVOURITES_GROUP = 'Favourites'
export const ASSIGNED_GROUP = 'Assigned to me'

export function isLiveSearchOption(option: Pick<IssueDto, 'issueKey'> | null | undefined): boolean {
  return option?.issueKey === LIVE_SEARCH_KEY
}

export interface LiveSearch {
  key: string
  /** The trimmed text. */
  query: string
  /** A live search was asked for exactly this text. */
  active: boolean
  loading: boolean
  /** How many issues Jira found, while active and done; else null. */
  resultCount: number | null
  trigger: () => void
}

export interface TicketSearch {
  options: IssueDto[]
  groupBy: ((option: IssueDto) => string) | undefined
  favoriteKeys: Set<string>
  toggleFavorite: (ticket: FavoriteIssue) => void
  liveSearch: LiveSearch
}

const NO_ISSUES: IssueDto[] = []

export function useTicketSearch(text: string): TicketSearch {
  const query = text.trim()
  const [liveQuery, setLiveQuery] = useState<string | null>(null)
  // Any other text drops the live search: the list falls back to the cache's matches.
  useEffect(() => {
    if (liveQuery !== null && liveQuery !== query) setLiveQuery(null)
  }, [liveQuery, query])
  const liveActive = liveQuery !== null && liveQuery === query

  const favorites = useFavorites()
  const assigned = useMyOpenIssues()
  const cached = useCachedIssues(query)
  const live = useLiveJiraSearch(liveActive ? query : null)
  const { favoriteKeys, toggleFavorite } = useToggleFavorite()

  const liveDone = liveActive && live.isSuccess && !live.isPlaceholderData
  const trigger = useCallback(() => {
    if (query !== '') setLiveQuery(query)
  }, [query])

  const options = useMemo<IssueDto[]>(() => {
    if (query === '') {
      const favourites: IssueDto[] = (favorites.data ?? []).map((f) => ({ ...f }))
      const keys = new Set(favourites.map((f) => f.issueKey))
      return [...favourites, ...(assigned.data ?? NO_ISSUES).filter((issue) => !keys.has(issue.issueKey))]
    }
    const found = liveDone ? (live.data ?? NO_ISSUES) : (cached.data ?? NO_ISSUES)
    return [...found, { issueKey: LIVE_SEARCH_KEY, issueId: '', summary: query }]
  }, [query, favorites.data, assigned.data, liveDone, live.data, cached.data])

  const groupBy = useMemo(
    () =>
      query === ''
        ? (option: IssueDto) => (favoriteKeys.has(option.issueKey) ? FAVOURITES_GROUP : ASSIGNED_GROUP)
        : undefined,
    [query, favoriteKeys],
  )

  const liveSearch = useMemo<LiveSearch>(
    () => ({
      key: LIVE_SEARCH_KEY,
      query,
      active: liveActive,
      loading: liveActive && live.isFetching,
      resultCount: liveDone ? (live.data ?? NO_ISSUES).length : null,
      trigger,
    }),
    [query, liveActive, live.isFetching, liveDone, live.data, trigger],
  )

  return { options, groupBy, favoriteKeys, toggleFavorite, liveSearch }
}
