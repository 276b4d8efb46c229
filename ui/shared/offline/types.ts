// Drafts (ticketless worklogs) as the pages hold them, and the entries of the pending-drafts queue.

/** A ticketless draft; times in ms since the epoch, duration in seconds. */
export interface DraftWorklog {
  /** The hosted row id, or "pending:" and the client id while the draft exists only in the queue. */
  id: string
  startedAtMs: number
  durationSec: number
  comment: string | null
  /** Creation time (for a queued draft, the time it was queued). */
  createdAt: number
}

export type DraftSyncState = 'synced' | 'pending_create' | 'pending_update'

/** One draft of the list the screens show. */
export interface MergedDraft {
  draft: DraftWorklog
  syncState: DraftSyncState
}

/**
 * Fields every entry may carry besides those of its kind. They are all optional, so a queue written
 * before they existed still reads.
 */
interface EntryMarks {
  /** Rises with each change made to the entry in place; the replay removes only an unchanged entry. */
  version?: number
  /** Set before a create is first sent: its answer may have been lost, so look for its twin first. */
  sent?: boolean
}

/** One entry of the pending-drafts queue (a JSON list, oldest first). */
export type PendingDraftOp =
  | ({
      kind: 'create'
      clientId: string
      startedAtMs: number
      durationSec: number
      comment: string | null
      queuedAt: number
    } & EntryMarks)
  | ({
      kind: 'update'
      targetId: string
      startedAtMs: number
      durationSec: number
      comment: string | null
      queuedAt: number
    } & EntryMarks)
  | ({ kind: 'delete'; targetId: string; queuedAt: number } & EntryMarks)

/** Start, duration and comment of a draft. */
export interface DraftFields {
  startedAtMs: number
  durationSec: number
  comment: string | null
}
