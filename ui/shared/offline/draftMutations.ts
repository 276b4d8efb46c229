// The draft changes of the screens: to the hosted service while the page is online, to the
// pending-drafts queue while it is offline or when the request fails on the network. A draft that
// exists only in the queue ("pending:" id) is always changed in the queue, which is then replayed:
// the service has never heard of that id.
import { useMutation, useQueryClient, type QueryClient } from '@tanstack/react-query'
import { createWorklog } from '../commands/client'
import { invalidateDrafts, invalidateWorklogsForEntry } from '../query/invalidate'
import { useConnectivity } from './ConnectivityProvider'
import { PENDING_PREFIX } from './constants'
import { createDraft, deleteDraft, updateDraft } from './drafts'
import { enqueueCreate, enqueueDelete, enqueueUpdate, flushDraftQueue } from './draftQueue'
import { errorMessage, isNetworkError } from './isNetworkError'
import type { DraftWorklog } from './types'

export const isPendingDraftId = (id: string) => id.startsWith(PENDING_PREFIX)

async function afterChange(cache: QueryClient, startedAtMs: number | null): Promise<void> {
  void invalidateDrafts(cache)
  await invalidateWorklogsForEntry(cache, startedAtMs)
}

/** Replays the queue soon after a change queued while online; its result reaches the list through the events. */
function replaySoon(cache: QueryClient, rawIsOffline: boolean): void {
  if (rawIsOffline) return
  void flushDraftQueue().then((flushed) => {
    if (flushed) void invalidateDrafts(cache)
  })
}

/** Runs the hosted call, or queues the change when it fails on the network; other failures reach the caller. */
async function hostedOrQueued<T>(hosted: () => Promise<T>, queued: () => T): Promise<T> {
  try {
    return await hosted()
  } catch (error) {
    if (!isNetworkError(error)) throw error
    console.warn('[drafts] the service could not be reached; the change is queued:', errorMessage(error))
    return queued()
  }
}

export interface CreateDraftInput {
  startedAtMs: number
  durationSec: number
  comment?: string | null
}

export function useCreateDraftWorklog() {
  const cache = useQueryClient()
  const { rawIsOffline } = useConnectivity()
  return useMutation({
    mutationFn: async ({ startedAtMs, durationSec, comment = null }: CreateDraftInput): Promise<DraftWorklog> => {
      const queue = () => enqueueCreate(startedAtMs, durationSec, comment)
      if (rawIsOffline) return queue()
      return hostedOrQueued(() => createDraft(startedAtMs, durationSec, comment), queue)
    },
    onSuccess: (_draft, input) => afterChange(cache, input.startedAtMs),
  })
}

export interface UpdateDraftInput {
  draftId: string
  startedAtMs: number
  durationSec: number
  comment: string | null
  prevStartedAtMs?: number | null
}

export function useUpdateDraftWorklog() {
  const cache = useQueryClient()
  const { rawIsOffline } = useConnectivity()
  return useMutation({
    mutationFn: async ({ draftId, startedAtMs, durationSec, comment }: UpdateDraftInput): Promise<void> => {
      const fields = { startedAtMs, durationSec, comment: comment ?? null }
      const queue = () => enqueueUpdate(draftId, fields)
      if (isPendingDraftId(draftId)) {
        queue()
        replaySoon(cache, rawIsOffline)
        return
      }
      if (rawIsOffline) return queue()
      return hostedOrQueued(() => updateDraft(draftId, fields), queue)
    },
    onSuccess: (_result, input) => afterChange(cache, input.startedAtMs),
  })
}

export interface DeleteDraftInput {
  draftId: string
  startedAtMs?: number | null
}

export function useDeleteDraftWorklog() {
  const cache = useQueryClient()
  const { rawIsOffline } = useConnectivity()
  return useMutation({
    mutationFn: async ({ draftId }: DeleteDraftInput): Promise<void> => {
      const queue = () => enqueueDelete(draftId)
      if (isPendingDraftId(draftId)) {
        queue()
        replaySoon(cache, rawIsOffline)
        return
      }
      if (rawIsOffline) return queue()
      return hostedOrQueued(() => deleteDraft(draftId), queue)
    },
    onSuccess: (_result, input) => afterChange(cache, input.startedAtMs ?? null),
  })
}

export interface AssignDraftTicketInput {
  draftId: string
  newIssueId: string
  newIssueKey: string
  startedAtMs: number
  durationSec: number
  comment: string | null
}

export interface AssignDraftTicketResult {
  newId: string
  /** Set when the worklog was booked but the draft could not be removed. */
  warning: string | null
}

export const DRAFT_NOT_REMOVED_WARNING = 'Worklog posted, but the draft row was not removed: '

/**
 * Books a draft to an issue as a Jira worklog, then removes the draft. When the booking fails the
 * draft stays and the mutation fails; when only the removal fails the result carries a warning.
 */
export function useAssignDraftTicket() {
  const cache = useQueryClient()
  const { rawIsOffline } = useConnectivity()
  return useMutation({
    mutationFn: async (input: AssignDraftTicketInput): Promise<AssignDraftTicketResult> => {
      const { draftId } = input
      await createWorklog(input.newIssueId, input.startedAtMs, input.durationSec, input.comment ? input.comment : null)
      const queue = () => enqueueDelete(draftId)
      if (isPendingDraftId(draftId)) {
        queue()
        replaySoon(cache, rawIsOffline)
        return { newId: draftId, warning: null }
      }
      if (rawIsOffline) {
        queue()
        return { newId: draftId, warning: null }
      }
      try {
        await hostedOrQueued(() => deleteDraft(draftId), queue)
        return { newId: draftId, warning: null }
      } catch (error) {
        return { newId: draftId, warning: DRAFT_NOT_REMOVED_WARNING + errorMessage(error) }
      }
    },
    onSuccess: (_result, input) => afterChange(cache, input.startedAtMs),
  })
}
