// The pending-drafts queue over the in-memory user-data store and hosted service: folding, the list
// the screens show, the replay, and the mends that keep a queued change from being lost or doubled.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setWorkOwner } from '../hosted/localWork'
import { HostedServiceError } from '../hosted/port'
import { UDS_KEYS, udsGet, udsSet } from '../uds/userData'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { onWindowEvent } from '../windowEvents'
import { PENDING_PREFIX } from './constants'
import { createDraft, listDrafts } from './drafts'
import {
  DRAFTS_LOCAL_QUEUE,
  enqueueCreate,
  enqueueDelete,
  enqueueUpdate,
  flushDraftQueue,
  getPendingDraftCount,
  hostedIdOf,
  isPermanentRejection,
  mergeWithQueue,
  readDraftQueue,
  readRejectedDraftOps,
  takeUnreportedDraftRejections,
} from './draftQueue'
import { isNetworkError } from './isNetworkError'
import { mergeDrafts } from './mergeDrafts'
import type { DraftWorklog, PendingDraftOp } from './types'

let layer: DataLayer

beforeEach(async () => {
  layer = await setUpDataLayer()
})

afterEach(() => {
  tearDownDataLayer(layer)
  vi.restoreAllMocks()
})

const T = 1_750_000_000_000
const fields = (startedAtMs: number, durationSec: number, comment: string | null = null) => ({
  startedAtMs,
  durationSec,
  comment,
})
/** The queue without its time stamps and client ids, for comparing shapes. */
const shape = () =>
  readDraftQueue().map(({ queuedAt: _q, ...entry }) => ('clientId' in entry ? { ...entry, clientId: '*' } : entry))

/** Makes the next call of a drafts operation wait until `release` is called. */
function hold(operation: 'insert' | 'update' | 'delete' | 'list') {
  const drafts = layer.hosted.tables.drafts
  const original = drafts[operation].bind(drafts) as (...args: unknown[]) => Promise<unknown>
  let release!: () => void
  const gate = new Promise<void>((resolve) => {
    release = resolve
  })
  const spy = vi.spyOn(drafts, operation).mockImplementationOnce((async (...args: unknown[]) => {
    await gate
    return original(...args)
  }) as never)
  /** Resolves once the held call has been made. */
  const called = () => vi.waitFor(() => expect(spy).toHaveBeenCalled())
  return { release, called }
}

async function stored(): Promise<{ start: number; sec: number; comment: string | null }[]> {
  return (await listDrafts()).map((d) => ({ start: d.startedAtMs, sec: d.durationSec, comment: d.comment }))
}

describe('queue folding', () => {
  it('a draft made offline shows at once as pending; edited it stays one create, deleted it leaves nothing', () => {
    const shown = enqueueCreate(T, 600, 'first')
    expect(shown.id.startsWith(PENDING_PREFIX)).toBe(true)
    expect(mergeWithQueue([])).toEqual([{ draft: shown, syncState: 'pending_create' }])
    enqueueUpdate(shown.id, fields(T + 60_000, 900, 'second'))
    expect(shape()).toEqual([
      { kind: 'create', clientId: '*', startedAtMs: T + 60_000, durationSec: 900, comment: 'second', version: 1 },
    ])
    enqueueDelete(shown.id)
    expect(readDraftQueue()).toEqual([])
  })

  it.each<[string, (id: string) => void, object[]]>([
    [
      'two edits give one update with the last values',
      (id) => {
        enqueueUpdate(id, fields(T, 60))
        enqueueUpdate(id, fields(T, 120, 'last'))
      },
      [{ kind: 'update', targetId: 'h1', startedAtMs: T, durationSec: 120, comment: 'last', version: 1 }],
    ],
    [
      'edits then a delete leave only the delete',
      (id) => {
        enqueueUpdate(id, fields(T, 60))
        enqueueUpdate(id, fields(T, 120))
        enqueueDelete(id)
      },
      [{ kind: 'delete', targetId: 'h1' }],
    ],
    [
      'a double delete queues one',
      (id) => {
        enqueueDelete(id)
        enqueueDelete(id)
      },
      [{ kind: 'delete', targetId: 'h1' }],
    ],
    [
      'changes of other drafts stay apart, in order',
      (id) => {
        enqueueUpdate('h2', fields(T, 60))
        enqueueDelete(id)
        enqueueUpdate('h2', fields(T, 90))
      },
      [
        { kind: 'update', targetId: 'h2', startedAtMs: T, durationSec: 90, comment: null, version: 1 },
        { kind: 'delete', targetId: 'h1' },
      ],
    ],
  ])('for a stored draft, %s', (_name, act, expected) => {
    act('h1')
    expect(shape()).toEqual(expected)
  })

  it('an edit or delete of a pending id that is in no entry and was never replayed changes nothing', () => {
    enqueueUpdate(`${PENDING_PREFIX}nobody`, fields(T, 60))
    enqueueDelete(`${PENDING_PREFIX}nobody`)
    expect(readDraftQueue()).toEqual([])
  })

  it('announces every change with the new length', () => {
    const lengths: unknown[] = []
    const stopListening = onWindowEvent('pending-drafts-changed', (length) => lengths.push(length))
    const draft = enqueueCreate(T, 60, null)
    enqueueUpdate('h1', fields(T, 60))
    enqueueDelete(draft.id)
    stopListening()
    expect(lengths).toEqual([1, 2, 1])
    expect(getPendingDraftCount()).toBe(1)
  })

  it('reads a queue stored before entries carried versions, and leaves out what it cannot read', () => {
    udsSet(UDS_KEYS.PENDING_DRAFTS, [
      { kind: 'create', clientId: 'old', startedAtMs: T, durationSec: 60, queuedAt: T },
      { kind: 'update', targetId: 'h1', startedAtMs: T, durationSec: 60, comment: 'x', queuedAt: T },
      { kind: 'rename', targetId: 'h1', queuedAt: T },
      { kind: 'delete', queuedAt: T },
    ])
    expect(readDraftQueue()).toEqual([
      { kind: 'create', clientId: 'old', startedAtMs: T, durationSec: 60, comment: null, queuedAt: T },
      { kind: 'update', targetId: 'h1', startedAtMs: T, durationSec: 60, comment: 'x', queuedAt: T },
    ])
  })
})

describe('the merged list', () => {
  const hosted = (id: string, start: number, sec = 600, comment: string | null = null): DraftWorklog => ({
    id,
    startedAtMs: start,
    durationSec: sec,
    comment,
    createdAt: 0,
  })
  const create = (clientId: string, start: number, sec = 600, comment: string | null = null): PendingDraftOp => ({
    kind: 'create',
    clientId,
    startedAtMs: start,
    durationSec: sec,
    comment,
    queuedAt: 5,
  })

  it.each<[string, DraftWorklog[], PendingDraftOp[], [string, string, number][]]>([
    [
      'hosted drafts keep their order, queued creates follow',
      [hosted('b', T + 10), hosted('a', T)],
      [create('c', T + 20, 60)],
      [
        ['b', 'synced', 600],
        ['a', 'synced', 600],
        ['pending:c', 'pending_create', 60],
      ],
    ],
    [
      'a stored twin (same duration and comment, start under 1 s away) shows once',
      [hosted('h', T + 999, 600, 'x')],
      [create('c', T, 600, 'x')],
      [['h', 'synced', 600]],
    ],
    [
      'a start 1 s away is no twin',
      [hosted('h', T + 1_000)],
      [create('c', T)],
      [
        ['h', 'synced', 600],
        ['pending:c', 'pending_create', 600],
      ],
    ],
    [
      'another duration or comment is no twin',
      [hosted('h', T, 600, 'x')],
      [create('c', T, 601, 'x'), create('d', T, 600, 'y')],
      [
        ['h', 'synced', 600],
        ['pending:c', 'pending_create', 601],
        ['pending:d', 'pending_create', 600],
      ],
    ],
    [
      'one stored row is the twin of one create only',
      [hosted('h', T)],
      [create('c', T), create('d', T)],
      [
        ['h', 'synced', 600],
        ['pending:d', 'pending_create', 600],
      ],
    ],
    [
      'an update changes its target in place',
      [hosted('b', T + 10), hosted('a', T)],
      [{ kind: 'update', targetId: 'a', startedAtMs: T, durationSec: 60, comment: 'n', queuedAt: 5 }],
      [
        ['b', 'synced', 600],
        ['a', 'pending_update', 60],
      ],
    ],
    [
      'an update of a target that is gone shows nothing',
      [hosted('a', T)],
      [{ kind: 'update', targetId: 'gone', startedAtMs: T, durationSec: 60, comment: null, queuedAt: 5 }],
      [['a', 'synced', 600]],
    ],
    [
      'a delete removes its target',
      [hosted('a', T), hosted('b', T + 1)],
      [{ kind: 'delete', targetId: 'a', queuedAt: 5 }],
      [['b', 'synced', 600]],
    ],
  ])('%s', (_name, drafts, queue, expected) => {
    expect(mergeDrafts(drafts, queue).map((m) => [m.draft.id, m.syncState, m.draft.durationSec])).toEqual(expected)
  })

  it('a queued draft shows its queue time as its creation time', () => {
    expect(mergeDrafts([], [create('c', T)])[0]!.draft).toEqual({
      id: 'pending:c',
      startedAtMs: T,
      durationSec: 600,
      comment: null,
      createdAt: 5,
    })
  })
})

describe('the replay', () => {
  it('sends the queue in order and empties it', async () => {
    const existing = await createDraft(T - 3_600_000, 300, 'stored')
    enqueueCreate(T, 600, 'offline')
    enqueueUpdate(existing.id, fields(T - 3_600_000, 450, 'edited'))
    expect(await flushDraftQueue()).toBe(true)
    expect(readDraftQueue()).toEqual([])
    expect(await stored()).toEqual([
      { start: T, sec: 600, comment: 'offline' },
      { start: T - 3_600_000, sec: 450, comment: 'edited' },
    ])
    expect(await flushDraftQueue()).toBe(false)
  })

  it('runs once at a time: a call during a replay answers false and sends nothing', async () => {
    enqueueCreate(T, 600, null)
    const { release, called } = hold('insert')
    const first = flushDraftQueue()
    await called()
    const sent = layer.hosted.log.length
    expect(await flushDraftQueue()).toBe(false)
    expect(layer.hosted.log.length).toBe(sent)
    release()
    expect(await first).toBe(true)
  })

  it('stops at the first failure; the failed entry stays at the head for the next replay', async () => {
    const a = await createDraft(T, 60, 'a')
    enqueueUpdate(a.id, fields(T, 120, 'a2'))
    enqueueCreate(T + 1, 60, 'b')
    layer.hosted.failNext('drafts.update', new TypeError('Failed to fetch'))
    const before = layer.hosted.log.length
    expect(await flushDraftQueue()).toBe(false)
    expect(shape().map((e) => e.kind)).toEqual(['update', 'create'])
    expect(layer.hosted.log.slice(before).filter((op) => op.startsWith('drafts.'))).toEqual(['drafts.update'])
    layer.hosted.failNext('drafts.update', new HostedServiceError('upstream failed', null, 503))
    expect(await flushDraftQueue()).toBe(false)
    expect(readDraftQueue()).toHaveLength(2)
    expect(await flushDraftQueue()).toBe(true)
    expect(readDraftQueue()).toEqual([])
  })

  it('keeps entries queued while it runs', async () => {
    enqueueCreate(T, 60, 'a')
    const { release, called } = hold('insert')
    const replay = flushDraftQueue()
    await called()
    enqueueCreate(T + 5_000, 60, 'b')
    enqueueDelete('some-hosted-id')
    release()
    await replay
    // Both later entries were sent in the same run, after the first.
    expect(readDraftQueue()).toEqual([])
    expect((await stored()).map((d) => d.comment)).toEqual(['b', 'a'])
    expect(layer.hosted.log.filter((op) => op.startsWith('drafts.'))).toEqual([
      'drafts.insert',
      'drafts.insert',
      'drafts.delete',
      'drafts.list',
    ])
  })

  it("never sends a queue another user left into this user's account", async () => {
    enqueueCreate(T, 60, 'theirs')
    setWorkOwner('someone-else')
    expect(await flushDraftQueue()).toBe(false)
    expect(readDraftQueue()).toHaveLength(1)
    expect(layer.hosted.log.filter((op) => op.startsWith('drafts.'))).toEqual([])
    setWorkOwner(layer.userId)
    expect(await flushDraftQueue()).toBe(true)
    expect(DRAFTS_LOCAL_QUEUE.pending()).toBe(0)
  })

  it('stops, keeping everything, while no one is signed in', async () => {
    await layer.hosted.auth.signOut()
    enqueueCreate(T, 60, null)
    expect(await flushDraftQueue()).toBe(false)
    expect(readDraftQueue()).toHaveLength(1)
  })
})

describe('mends of the replay', () => {
  it('an edit of a pending draft made after its create was replayed reaches the stored row', async () => {
    // The row still shows the pending id after its create was replayed; the edit goes to the stored row it became.
    const shown = enqueueCreate(T, 600, 'typed offline')
    await flushDraftQueue()
    const [row] = await listDrafts()
    expect(hostedIdOf(shown.id)).toBe(row!.id)
    enqueueUpdate(shown.id, fields(T, 900, 'edited on the still shown row'))
    expect(shape()).toEqual([
      { kind: 'update', targetId: row!.id, startedAtMs: T, durationSec: 900, comment: 'edited on the still shown row' },
    ])
    await flushDraftQueue()
    expect(await stored()).toEqual([{ start: T, sec: 900, comment: 'edited on the still shown row' }])
    enqueueDelete(shown.id)
    await flushDraftQueue()
    expect(await stored()).toEqual([])
  })

  it('a create whose answer was lost is not inserted twice', async () => {
    // The insert reaches the service but its answer never comes back.
    enqueueCreate(T, 600, 'once')
    const insert = layer.hosted.tables.drafts.insert.bind(layer.hosted.tables.drafts)
    vi.spyOn(layer.hosted.tables.drafts, 'insert').mockImplementationOnce(async (...args) => {
      await insert(...args)
      throw new TypeError('Load failed')
    })
    expect(await flushDraftQueue()).toBe(false)
    expect(readDraftQueue()).toHaveLength(1)
    // The next replay finds the stored twin instead of inserting again.
    expect(await flushDraftQueue()).toBe(true)
    expect(await stored()).toEqual([{ start: T, sec: 600, comment: 'once' }])
    expect(readDraftQueue()).toEqual([])
  })

  it('a create never sent before is inserted even when an identical draft is stored', async () => {
    await createDraft(T, 600, 'same')
    enqueueCreate(T, 600, 'same')
    await flushDraftQueue()
    expect(await stored()).toHaveLength(2)
  })

  it('a create changed while its insert was on the way keeps the change', async () => {
    // The insert sent the first values; the change made meanwhile stays queued and follows it.
    const shown = enqueueCreate(T, 600, 'first')
    const { release, called } = hold('insert')
    const replay = flushDraftQueue()
    await called()
    enqueueUpdate(shown.id, fields(T, 1_200, 'changed meanwhile'))
    release()
    await replay
    expect(await stored()).toEqual([{ start: T, sec: 1_200, comment: 'changed meanwhile' }])
    expect(readDraftQueue()).toEqual([])
  })

  it('a create deleted while its insert was on the way does not stay stored', async () => {
    const shown = enqueueCreate(T, 600, 'gone')
    const { release, called } = hold('insert')
    const replay = flushDraftQueue()
    await called()
    enqueueDelete(shown.id)
    release()
    await replay
    expect(await stored()).toEqual([])
    expect(readDraftQueue()).toEqual([])
  })

  it('an update changed while on the way is sent again with the new values', async () => {
    const row = await createDraft(T, 60, 'a')
    enqueueUpdate(row.id, fields(T, 120, 'b'))
    const { release, called } = hold('update')
    const replay = flushDraftQueue()
    await called()
    enqueueUpdate(row.id, fields(T, 180, 'c'))
    release()
    await replay
    expect(await stored()).toEqual([{ start: T, sec: 180, comment: 'c' }])
    expect(readDraftQueue()).toEqual([])
  })

  it('an entry the service refuses for good is set aside, reported once, and the queue flows on', async () => {
    // A refused entry at the head must not hold back the entries behind it.
    enqueueCreate(T, 600, 'refused')
    enqueueCreate(T + 1, 60, 'fine')
    layer.hosted.failNext(
      'drafts.insert',
      new HostedServiceError('value too long for type character varying(500)', '22001', 400),
    )
    expect(await flushDraftQueue()).toBe(true)
    expect(readDraftQueue()).toEqual([])
    expect(await stored()).toEqual([{ start: T + 1, sec: 60, comment: 'fine' }])
    expect(readRejectedDraftOps().map((r) => [r.op.kind, r.error])).toEqual([
      ['create', 'value too long for type character varying(500)'],
    ])
    expect(takeUnreportedDraftRejections()).toHaveLength(1)
    expect(takeUnreportedDraftRejections()).toEqual([])
  })

  it.each<[string, unknown, boolean]>([
    ['a row rule refusal (403, 42501)', new HostedServiceError('violates row-level security', '42501', 403), true],
    ['a bad value (400, 22P02)', new HostedServiceError('invalid input syntax for type uuid', '22P02', 400), true],
    ['a database code without a status', new HostedServiceError('null value in column', '23502', null), true],
    ['an expired token (401)', new HostedServiceError('JWT expired', 'PGRST301', 401), false],
    ['too many requests (429)', new HostedServiceError('rate limited', null, 429), false],
    ['a time-out (408)', new HostedServiceError('timeout', null, 408), false],
    ['a server failure (503)', new HostedServiceError('unavailable', null, 503), false],
    ['a failed request', new TypeError('Failed to fetch'), false],
    ['no session', new Error('Not signed in'), false],
  ])('%s counts as refused for good: %s', (_name, error, permanent) => {
    expect(isPermanentRejection(error)).toBe(permanent)
  })
})

describe('isNetworkError', () => {
  it.each<[unknown, boolean]>([
    [new TypeError('anything'), true],
    [new Error('Failed to fetch'), true],
    [new Error('FAILED TO FETCH'), true],
    [new Error('Load failed'), true],
    [new Error('load FAILED'), true],
    ['NetworkError when attempting to fetch resource.', true],
    [{ message: 'The operation was aborted. AbortError' }, true],
    [new Error('You are offline'), true],
    [new Error('permission denied for table draft_worklogs'), false],
    [new HostedServiceError('duplicate key value', '23505', 409), false],
  ])('%s → %s', (error, expected) => {
    expect(isNetworkError(error)).toBe(expected)
  })
})

describe('the stored records', () => {
  it('are emptied by the store clear at sign-out', () => {
    enqueueCreate(T, 60, null)
    udsSet(UDS_KEYS.PENDING_DRAFTS_REPLAYED, { c: { id: 'h', at: T } })
    udsSet(UDS_KEYS.PENDING_DRAFTS_REJECTED, [])
    layer.uds.clear()
    expect([
      udsGet(UDS_KEYS.PENDING_DRAFTS),
      udsGet(UDS_KEYS.PENDING_DRAFTS_REPLAYED),
      udsGet(UDS_KEYS.PENDING_DRAFTS_REJECTED),
    ]).toEqual([null, null, null])
  })
})
