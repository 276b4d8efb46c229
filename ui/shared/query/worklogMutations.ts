// The worklog writes of the screens. Each success reads every cached date range again; a create,
// update or move counts as finished only once those re-reads have ended, so a screen that closes its
// form on success already shows the change. A delete counts as finished at once.
import { useMutation, useQueryClient } from '@tanstack/react-query'
import { createWorklog, deleteWorklog, moveWorklog, updateWorklog } from '../commands/client'
import { invalidateWorklogsForEntry } from './invalidate'

export interface CreateWorklogInput {
  issueId: string
  startedAtMs: number
  durationSec: number
  comment?: string | null
}

export interface UpdateWorklogInput {
  issueId: string
  worklogId: string
  durationSec: number
  startedAtMs?: number | null
  comment?: string | null
}

export interface DeleteWorklogInput {
  issueId: string
  worklogId: string
}

export interface MoveWorklogInput {
  oldIssueId: string
  worklogId: string
  oldIssueKey: string
  newIssueId: string
  /** Not sent: the screens keep it to show the new row at once. */
  newIssueKey: string
  startedAtMs: number
  durationSec: number
  comment?: string | null
}

export function useCreateWorklog() {
  const cache = useQueryClient()
  return useMutation({
    mutationFn: (input: CreateWorklogInput) =>
      createWorklog(input.issueId, input.startedAtMs, input.durationSec, input.comment ?? null),
    onSuccess: (_result, input) => invalidateWorklogsForEntry(cache, input.startedAtMs),
  })
}

export function useUpdateWorklog() {
  const cache = useQueryClient()
  return useMutation({
    mutationFn: (input: UpdateWorklogInput) =>
      updateWorklog(
        input.issueId,
        input.worklogId,
        input.durationSec,
        input.startedAtMs ?? null,
        input.comment ?? null,
      ),
    onSuccess: (_result, input) => invalidateWorklogsForEntry(cache, input.startedAtMs ?? null),
  })
}

/** The same mutation as `useUpdateWorklog`, used by the day timeline. */
export const useUpdateWorklogDynamic = useUpdateWorklog

export function useDeleteWorklog() {
  const cache = useQueryClient()
  return useMutation({
    mutationFn: (input: DeleteWorklogInput) => deleteWorklog(input.issueId, input.worklogId),
    onSuccess: () => {
      void invalidateWorklogsForEntry(cache)
    },
  })
}

export function useMoveWorklog() {
  const cache = useQueryClient()
  return useMutation({
    mutationFn: (input: MoveWorklogInput) =>
      moveWorklog(
        input.oldIssueId,
        input.worklogId,
        input.oldIssueKey,
        input.newIssueId,
        input.startedAtMs,
        input.durationSec,
        input.comment ?? null,
      ),
    onSuccess: (_result, input) => invalidateWorklogsForEntry(cache, input.startedAtMs),
  })
}
