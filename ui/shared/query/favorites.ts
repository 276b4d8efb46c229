// Favourite issues over the hosted table favorite_issues, and the optimistic toggle.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query'
import { useContext, useMemo } from 'react'
import type { IssueDto } from '../bridge'
import type { FavoriteIssueRow } from '../hosted/port'
import { getHosted, requireUserId } from '../hosted/service'
import { errorMessage } from '../offline/isNetworkError'
import { ToastContext } from '../ui/Toast'
import { CACHE_TIMES, queryKeys } from './keys'

/** A favourite issue: its key, id and summary. */
export type FavoriteIssue = Pick<IssueDto, 'issueKey' | 'issueId' | 'summary'>

export function toIssueDto(row: Pick<FavoriteIssueRow, 'issue_key' | 'issue_id' | 'summary'>): FavoriteIssue {
  return { issueKey: row.issue_key, issueId: row.issue_id, summary: row.summary }
}

/** The signed-in user's favourites, oldest first. */
export async function listFavorites(): Promise<FavoriteIssue[]> {
  const userId = await requireUserId()
  return (await getHosted().tables.favorites.list(userId)).map(toIssueDto)
}

export async function addFavorite(issue: FavoriteIssue): Promise<void> {
  const userId = await requireUserId()
  await getHosted().tables.favorites.add(userId, {
    issue_key: issue.issueKey,
    issue_id: issue.issueId,
    summary: issue.summary,
  })
}

export async function removeFavorite(issueKey: string): Promise<void> {
  const userId = await requireUserId()
  await getHosted().tables.favorites.remove(userId, issueKey)
}

/** The favourites, fresh for a minute. */
export function useFavorites() {
  return useQuery({ queryKey: queryKeys.favorites, queryFn: listFavorites, staleTime: CACHE_TIMES.favoritesFreshMs })
}

/**
 * The favourite keys and a toggle that changes the cached list at once, undoes it when the service
 * refuses (with a toast), and reads the list again either way.
 */
export function useToggleFavorite() {
  const cache = useQueryClient()
  const toast = useContext(ToastContext)
  const { data: favorites } = useFavorites()
  const favoriteKeys = useMemo(() => new Set((favorites ?? []).map((f) => f.issueKey)), [favorites])

  const mutation = useMutation({
    mutationFn: async ({ issue, remove }: { issue: FavoriteIssue; remove: boolean }) => {
      if (remove) await removeFavorite(issue.issueKey)
      else await addFavorite(issue)
    },
    onMutate: async ({ issue, remove }) => {
      await cache.cancelQueries({ queryKey: queryKeys.favorites })
      const previous = cache.getQueryData<FavoriteIssue[]>(queryKeys.favorites)
      const list = previous ?? []
      cache.setQueryData<FavoriteIssue[]>(
        queryKeys.favorites,
        remove
          ? list.filter((f) => f.issueKey !== issue.issueKey)
          : [...list, { issueKey: issue.issueKey, issueId: issue.issueId, summary: issue.summary }],
      )
      return { previous }
    },
    onError: (error, _input, context) => {
      cache.setQueryData(queryKeys.favorites, context?.previous)
      toast?.showToast(`Couldn't update favourite: ${errorMessage(error)}`, 'danger')
    },
    onSettled: () => cache.invalidateQueries({ queryKey: queryKeys.favorites }),
  })

  const { mutate } = mutation
  const toggleFavorite = useMemo(
    () => (issue: FavoriteIssue) => {
      mutate({ issue, remove: favoriteKeys.has(issue.issueKey) })
    },
    [mutate, favoriteKeys],
  )

  return { favoriteKeys, toggleFavorite, isPending: mutation.isPending }
}
