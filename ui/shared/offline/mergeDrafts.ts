// The draft list the screens show: the hosted drafts joined with the pending-drafts queue.
import { PENDING_PREFIX } from './constants'
import type { DraftFields, DraftWorklog, MergedDraft, PendingDraftOp } from './types'

/** Starts closer than this count as the same moment when matching a queued draft to a stored one. */
export const TWIN_WINDOW_MS = 1_000

/**
 * Whether a stored draft is the very draft a queued create describes (stored by a replay whose
 * queue entry is not gone yet): same duration, same comment (missing counts as null), start less
 * than a second away.
 */
export function isTwin(stored: DraftFields, queued: DraftFields): boolean {
  return (
    stored.durationSec === queued.durationSec &&
    (stored.comment ?? null) === (queued.comment ?? null) &&
    Math.abs(stored.startedAtMs - queued.startedAtMs) < TWIN_WINDOW_MS
  )
}

/**
 * The hosted drafts in their order (latest start first), changed and thinned by the queue's updates
 * and deletes, then the queued creates that have no stored twin, oldest first.
 */
export function mergeDrafts(hosted: readonly DraftWorklog[], queue: readonly PendingDraftOp[]): MergedDraft[] {
  const byId = new Map<string, MergedDraft>()
  for (const draft of hosted) byId.set(draft.id, { draft, syncState: 'synced' })
  let unmatched: DraftWorklog[] | null = null
  for (const op of queue) {
    if (op.kind === 'create') {
      unmatched ??= [...hosted]
      const twin = unmatched.findIndex((draft) => isTwin(draft, op))
      if (twin >= 0) {
        unmatched.splice(twin, 1)
        continue
      }
      const id = PENDING_PREFIX + op.clientId
      byId.set(id, {
        draft: {
          id,
          startedAtMs: op.startedAtMs,
          durationSec: op.durationSec,
          comment: op.comment ?? null,
          createdAt: op.queuedAt,
        },
        syncState: 'pending_create',
      })
    } else if (op.kind === 'update') {
      const current = byId.get(op.targetId)
      if (!current) continue
      byId.set(op.targetId, {
        draft: {
          ...current.draft,
          startedAtMs: op.startedAtMs,
          durationSec: op.durationSec,
          comment: op.comment ?? null,
        },
        syncState: current.syncState === 'pending_create' ? 'pending_create' : 'pending_update',
      })
    } else {
      byId.delete(op.targetId)
    }
  }
  return [...byId.values()]
}
