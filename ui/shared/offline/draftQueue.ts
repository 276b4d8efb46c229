// The pending-drafts queue: draft changes that could not reach the hosted service, kept in the
// user-data store and replayed later. The queue functions are synchronous, so a change made while
// a replay awaits the service lands in the stored list at once; the replay re-reads the list before
// each step and removes only an entry unchanged since it was sent.
//
// Beside the queue itself (a JSON list, oldest first) two small records live in the store:
//  - the hosted ids given to replayed creates, by client id, so that an edit or a delete of a
//    "pending:" draft made after its create was replayed (while a screen still shows the pending id)
//    reaches the stored row;
//  - the entries the service refused for good, set aside so that they do not block the queue, until
//    the page has reported them once.
import { mayFlushFor, type LocalQueue } from '../hosted/localWork'
import { HostedServiceError } from '../hosted/port'
import { getHosted, requireUserId } from '../hosted/service'
import { UDS_KEYS, udsGet, udsReady, udsSet } from '../uds/userData'
import { emitWindowEvent } from '../windowEvents'
import { PENDING_PREFIX } from './constants'
import { isNetworkError, errorMessage } from './isNetworkError'
import { isTwin, mergeDrafts } from './mergeDrafts'
import type { DraftFields, DraftWorklog, MergedDraft, PendingDraftOp } from './types'

const QUEUE_KEY = UDS_KEYS.PENDING_DRAFTS
const REPLAYED_IDS_KEY = UDS_KEYS.PENDING_DRAFTS_REPLAYED
const REJECTED_KEY = UDS_KEYS.PENDING_DRAFTS_REJECTED

/** How long the hosted id of a replayed create is remembered for screens still showing its pending id. */
const REPLAYED_ID_KEEP_MS = 24 * 60 * 60 * 1000

/** An entry the service refused for good. */
export interface RejectedDraftOp {
  op: PendingDraftOp
  error: string
  rejectedAt: number
  reported?: boolean
}

// ---- reading and writing the stored records ------------------------------------------------------

const isText = (value: unknown): value is string => typeof value === 'string'
const isInt = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)
const isComment = (value: unknown) => value === undefined || value === null || typeof value === 'string'

function isEntry(value: unknown): value is PendingDraftOp {
  if (value === null || typeof value !== 'object') return false
  const entry = value as Record<string, unknown>
  if (!isInt(entry.queuedAt)) return false
  if (entry.version !== undefined && !isInt(entry.version)) return false
  switch (entry.kind) {
    case 'create':
      return isText(entry.clientId) && isInt(entry.startedAtMs) && isInt(entry.durationSec) && isComment(entry.comment)
    case 'update':
      return isText(entry.targetId) && isInt(entry.startedAtMs) && isInt(entry.durationSec) && isComment(entry.comment)
    case 'delete':
      return isText(entry.targetId)
    default:
      return false
  }
}

/** The stored queue, oldest first; entries that cannot be read are left out (and logged). */
export function readDraftQueue(): PendingDraftOp[] {
  const stored = udsGet(QUEUE_KEY)
  if (stored === null) return []
  if (!Array.isArray(stored)) {
    console.warn('[uds] the pending-drafts queue is not a list; ignored')
    return []
  }
  const entries = stored.filter(isEntry)
  if (entries.length !== stored.length)
    console.warn(`[uds] ${stored.length - entries.length} unreadable pending-draft entries ignored`)
  return entries.map((entry) => (entry.kind === 'delete' ? entry : { ...entry, comment: entry.comment ?? null }))
}

function announce(length: number): void {
  emitWindowEvent('pending-drafts-changed', length)
}

function writeQueue(queue: PendingDraftOp[]): void {
  udsSet(QUEUE_KEY, queue)
  announce(queue.length)
}

type ReplayedIds = Record<string, { id: string; at: number }>

function readReplayedIds(): ReplayedIds {
  const stored = udsGet(REPLAYED_IDS_KEY)
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return {}
  const out: ReplayedIds = {}
  for (const [clientId, value] of Object.entries(stored as Record<string, unknown>)) {
    const record = value as { id?: unknown; at?: unknown } | null
    if (record && isText(record.id) && isInt(record.at)) out[clientId] = { id: record.id, at: record.at }
  }
  return out
}

function rememberReplayedId(clientId: string, hostedId: string): void {
  const now = Date.now()
  const kept = Object.fromEntries(
    Object.entries(readReplayedIds()).filter(([, record]) => now - record.at < REPLAYED_ID_KEEP_MS),
  )
  kept[clientId] = { id: hostedId, at: now }
  udsSet(REPLAYED_IDS_KEY, kept)
}

/** The hosted id a replayed create was stored under, or null. */
export function hostedIdOf(pendingId: string): string | null {
  if (!pendingId.startsWith(PENDING_PREFIX)) return null
  return readReplayedIds()[pendingId.slice(PENDING_PREFIX.length)]?.id ?? null
}

export function readRejectedDraftOps(): RejectedDraftOp[] {
  const stored = udsGet(REJECTED_KEY)
  return Array.isArray(stored)
    ? stored.filter(
        (item: unknown): item is RejectedDraftOp =>
          item !== null && typeof item === 'object' && isEntry((item as RejectedDraftOp).op),
      )
    : []
}

/** The refused entries not reported yet; from now on they count as reported. */
export function takeUnreportedDraftRejections(): RejectedDraftOp[] {
  const all = readRejectedDraftOps()
  const fresh = all.filter((item) => !item.reported)
  if (fresh.length > 0)
    udsSet(
      REJECTED_KEY,
      all.map((item) => ({ ...item, reported: true })),
    )
  return fresh
}

function setAside(op: PendingDraftOp, error: unknown): void {
  udsSet(REJECTED_KEY, [...readRejectedDraftOps(), { op, error: errorMessage(error), rejectedAt: Date.now() }])
}

// ---- the queue functions -------------------------------------------------------------------------

function newClientId(): string {
  const crypto = globalThis.crypto as Crypto | undefined
  if (crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  return `${Date.now()}-${Math.round(performance.now())}`
}

const bump = (entry: PendingDraftOp) => (entry.version ?? 0) + 1

/**
 * Queues a new draft; the draft the screens show for it until it is stored. With `mayBeStored` the
 * draft may have reached the service already (its insert was sent and the answer lost, or another
 * run of the page stored it): the replay then looks for its stored twin before inserting it.
 */
export function enqueueCreate(
  startedAtMs: number,
  durationSec: number,
  comment: string | null,
  { mayBeStored = false } = {},
): DraftWorklog {
  const clientId = newClientId()
  const queuedAt = Date.now()
  const entry: PendingDraftOp = {
    kind: 'create',
    clientId,
    startedAtMs,
    durationSec,
    comment: comment ?? null,
    queuedAt,
  }
  if (mayBeStored) entry.sent = true
  writeQueue([...readDraftQueue(), entry])
  return { id: PENDING_PREFIX + clientId, startedAtMs, durationSec, comment: comment ?? null, createdAt: queuedAt }
}

/**
 * Queues new values for a draft. A queued draft's create takes them (keeping its place and time); a
 * stored draft's update is replaced in place, or appended. A pending id whose create was replayed
 * already goes to the stored row.
 */
export function enqueueUpdate(id: string, fields: DraftFields): void {
  const queue = readDraftQueue()
  const values = { startedAtMs: fields.startedAtMs, durationSec: fields.durationSec, comment: fields.comment ?? null }
  if (id.startsWith(PENDING_PREFIX)) {
    const clientId = id.slice(PENDING_PREFIX.length)
    const index = queue.findIndex((entry) => entry.kind === 'create' && entry.clientId === clientId)
    if (index >= 0) {
      const entry = queue[index]!
      queue[index] = { ...entry, ...values, version: bump(entry) } as PendingDraftOp
      writeQueue(queue)
      return
    }
    const hostedId = hostedIdOf(id)
    if (hostedId === null) return
    id = hostedId
  }
  const index = queue.findIndex((entry) => entry.kind === 'update' && entry.targetId === id)
  if (index >= 0) {
    const entry = queue[index]!
    queue[index] = { kind: 'update', targetId: id, ...values, queuedAt: Date.now(), version: bump(entry) }
  } else {
    queue.push({ kind: 'update', targetId: id, ...values, queuedAt: Date.now() })
  }
  writeQueue(queue)
}

/** Client ids of creates whose insert is awaiting the service, and those deleted meanwhile. */
const inFlight = { clientId: null as string | null, deleted: false }

/**
 * Queues the removal of a draft. A queued draft's create is dropped and nothing is queued; a stored
 * draft loses its queued updates and gets one delete. A pending id whose create was replayed already
 * (or is being replayed now) deletes the stored row.
 */
export function enqueueDelete(id: string): void {
  let queue = readDraftQueue()
  if (id.startsWith(PENDING_PREFIX)) {
    const clientId = id.slice(PENDING_PREFIX.length)
    const index = queue.findIndex((entry) => entry.kind === 'create' && entry.clientId === clientId)
    if (index >= 0) {
      queue.splice(index, 1)
      if (inFlight.clientId === clientId) inFlight.deleted = true
      writeQueue(queue)
      return
    }
    const hostedId = hostedIdOf(id)
    if (hostedId === null) return
    id = hostedId
  }
  const target = id
  queue = queue.filter((entry) => !(entry.kind === 'update' && entry.targetId === target))
  if (!queue.some((entry) => entry.kind === 'delete' && entry.targetId === target)) {
    queue.push({ kind: 'delete', targetId: target, queuedAt: Date.now() })
  }
  writeQueue(queue)
}

export function getPendingDraftCount(): number {
  return readDraftQueue().length
}

/** The list the screens show: the hosted drafts joined with the stored queue. */
export function mergeWithQueue(hosted: readonly DraftWorklog[]): MergedDraft[] {
  return mergeDrafts(hosted, readDraftQueue())
}

// ---- the replay ----------------------------------------------------------------------------------

const PERMANENT_EXCEPTIONS = new Set([401, 408, 429])

/**
 * Whether the service refused a change for good: an answer of the service (not a failed request)
 * with a 4xx status other than 401, 408 and 429, or, without a status, with a database or
 * row-service error code. "Not signed in", a failed request and a 5xx are worth another try.
 */
export function isPermanentRejection(error: unknown): boolean {
  if (!(error instanceof HostedServiceError) || isNetworkError(error)) return false
  if (error.status !== null) return error.status >= 400 && error.status < 500 && !PERMANENT_EXCEPTIONS.has(error.status)
  return error.code !== null && /^(PGRST[12]\d\d|[0-9A-Z]{5})$/.test(error.code) && !/^PGRST3/.test(error.code)
}

function sameEntry(a: PendingDraftOp, b: PendingDraftOp): boolean {
  if (a.kind !== b.kind) return false
  if (a.kind === 'create') return a.clientId === (b as typeof a).clientId
  return a.targetId === (b as typeof a).targetId
}

/** Replaces the stored entry that is `sent` by `next` (or removes it), leaving every other entry. */
function settleEntry(sent: PendingDraftOp, next: (current: PendingDraftOp) => PendingDraftOp | null): void {
  const queue = readDraftQueue()
  const index = queue.findIndex((entry) => sameEntry(entry, sent))
  if (index < 0) return
  const replacement = next(queue[index]!)
  if (replacement === null) queue.splice(index, 1)
  else queue[index] = replacement
  writeQueue(queue)
}

const unchanged = (current: PendingDraftOp, sent: PendingDraftOp) => (current.version ?? 0) === (sent.version ?? 0)

function rowOf(fields: DraftFields) {
  return {
    started_at: new Date(fields.startedAtMs).toISOString(),
    duration_sec: fields.durationSec,
    comment: fields.comment ?? null,
  }
}

/** Sends one create: looks for its twin first when it may have been stored already. The stored id. */
async function replayCreate(userId: string, entry: Extract<PendingDraftOp, { kind: 'create' }>): Promise<string> {
  const drafts = getHosted().tables.drafts
  if (entry.sent) {
    const claimed = new Set(Object.values(readReplayedIds()).map((record) => record.id))
    const rows = await drafts.list(userId)
    const twin = rows.find(
      (row) =>
        !claimed.has(row.id) &&
        isTwin(
          {
            startedAtMs: Date.parse(row.started_at),
            durationSec: row.duration_sec,
            comment: row.comment ?? null,
          },
          entry,
        ),
    )
    if (twin) return twin.id
  } else {
    // From here on the insert may reach the service even if its answer does not reach us.
    settleEntry(entry, (current) => ({ ...current, sent: true }))
  }
  return (await drafts.insert(userId, rowOf({ ...entry, comment: entry.comment ?? null }))).id
}

let replaying = false

/** One entry to the service (as the signed-in user); the queue is settled by the caller. */
async function replayStep(userId: string, head: PendingDraftOp): Promise<void> {
  const drafts = getHosted().tables.drafts
  if (head.kind === 'create') {
    inFlight.clientId = head.clientId
    inFlight.deleted = false
    const hostedId = await replayCreate(userId, head)
    rememberReplayedId(head.clientId, hostedId)
    if (inFlight.deleted) {
      // Deleted while its insert was on the way: the stored row goes too.
      enqueueDelete(hostedId)
      return
    }
    // Changed while on the way: the new values go to the stored row.
    settleEntry(head, (current) =>
      unchanged(current, head) || current.kind !== 'create'
        ? null
        : {
            kind: 'update',
            targetId: hostedId,
            startedAtMs: current.startedAtMs,
            durationSec: current.durationSec,
            comment: current.comment ?? null,
            queuedAt: current.queuedAt,
            version: current.version ?? 0,
          },
    )
  } else if (head.kind === 'update') {
    await drafts.update(userId, head.targetId, {
      ...rowOf({ ...head, comment: head.comment ?? null }),
      updated_at: new Date().toISOString(),
    })
    settleEntry(head, (current) => (unchanged(current, head) ? null : current))
  } else {
    await drafts.delete(userId, head.targetId)
    settleEntry(head, () => null)
  }
}

/**
 * Replays the queue, oldest first, re-reading it before each step; stops at the first failure, which
 * stays at the head for the next replay, except an entry the service refused for good, which is set
 * aside. True when at least one entry reached the service. A call while a replay runs answers false;
 * so does a queue left by another user than the signed-in one.
 */
export async function flushDraftQueue(): Promise<boolean> {
  if (replaying) return false
  replaying = true
  let flushed = false
  try {
    if (readDraftQueue().length === 0) return false
    const userId = await requireUserId()
    // Changes queued by another user (signed out since, unsent) never go into this user's account.
    if (!mayFlushFor(userId)) return false
    for (;;) {
      const head = readDraftQueue()[0]
      if (!head) break
      try {
        await replayStep(userId, head)
        flushed = true
      } catch (error) {
        if (!isPermanentRejection(error)) throw error
        console.warn('[drafts] the service refused a queued change; set aside:', errorMessage(error))
        setAside(head, error)
        settleEntry(head, () => null)
      } finally {
        inFlight.clientId = null
        inFlight.deleted = false
      }
    }
  } catch (error) {
    console.warn('[drafts] replay stopped:', errorMessage(error))
  } finally {
    replaying = false
    announce(getPendingDraftCount())
  }
  return flushed
}

/** The queue as sign-out sees it. */
export const DRAFTS_LOCAL_QUEUE: LocalQueue = {
  name: 'drafts',
  pending: getPendingDraftCount,
  flush: flushDraftQueue,
}

// The screens learn the stored queue's length once the store has loaded.
if (typeof window !== 'undefined') {
  void udsReady().then(() => announce(getPendingDraftCount()))
}
