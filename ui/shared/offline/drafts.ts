// Drafts over the hosted table draft_worklogs. Each call names the signed-in user, so reads and
// changes stay within that user's rows even beside the service's own row rules. Each fails with the
// service's error, or with "Not signed in" when no session is held.
import type { DraftWorklogRow } from '../hosted/port'
import { getHosted, requireUserId } from '../hosted/service'
import type { DraftFields, DraftWorklog } from './types'

function toDraft(row: DraftWorklogRow): DraftWorklog {
  return {
    id: row.id,
    startedAtMs: Date.parse(row.started_at),
    durationSec: row.duration_sec,
    comment: row.comment ?? null,
    createdAt: Date.parse(row.created_at),
  }
}

/** The user's drafts, latest start first. */
export async function listDrafts(): Promise<DraftWorklog[]> {
  const userId = await requireUserId()
  const rows = await getHosted().tables.drafts.list(userId)
  return rows.map(toDraft)
}

/** Stores a new draft; the stored row as a draft. */
export async function createDraft(
  startedAtMs: number,
  durationSec: number,
  comment: string | null,
): Promise<DraftWorklog> {
  const userId = await requireUserId()
  const row = await getHosted().tables.drafts.insert(userId, {
    started_at: new Date(startedAtMs).toISOString(),
    duration_sec: durationSec,
    comment: comment ?? null,
  })
  return toDraft(row)
}

/** Changes the given fields of a stored draft and its updated_at. */
export async function updateDraft(id: string, changes: Partial<DraftFields>): Promise<void> {
  const userId = await requireUserId()
  const patch: Partial<Pick<DraftWorklogRow, 'started_at' | 'duration_sec' | 'comment' | 'updated_at'>> = {
    updated_at: new Date().toISOString(),
  }
  if (changes.startedAtMs !== undefined) patch.started_at = new Date(changes.startedAtMs).toISOString()
  if (changes.durationSec !== undefined) patch.duration_sec = changes.durationSec
  if (changes.comment !== undefined) patch.comment = changes.comment
  await getHosted().tables.drafts.update(userId, id, patch)
}

export async function deleteDraft(id: string): Promise<void> {
  const userId = await requireUserId()
  await getHosted().tables.drafts.delete(userId, id)
}
