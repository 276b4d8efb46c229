// The draft hooks: the hosted service while online, the queue while offline or on a network error,
// pending ids always through the queue, and the ticket assignment.
import { act, renderHook } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { HostedServiceError, type HostedTables } from '../hosted/port'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { PENDING_PREFIX } from './constants'
import {
  useAssignDraftTicket,
  useCreateDraftWorklog,
  useDeleteDraftWorklog,
  useUpdateDraftWorklog,
  DRAFT_NOT_REMOVED_WARNING,
} from './draftMutations'
import { createDraft, deleteDraft, listDrafts, updateDraft } from './drafts'
import { flushDraftQueue, readDraftQueue } from './draftQueue'
import { useConnectivity } from './ConnectivityProvider'
import { addFavorite, listFavorites, removeFavorite } from '../query/favorites'

const T = 1_750_000_000_000
const ISSUES = [{ issueKey: 'ABC-1', issueId: '10001', summary: 'One' }]
const CONFIG = { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 'token-1' }

let layer: DataLayer | null = null

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
  vi.restoreAllMocks()
})

async function setUp(): Promise<DataLayer> {
  layer = await setUpDataLayer({ native: { config: CONFIG, issues: ISSUES } })
  return layer
}

function useAll() {
  return {
    create: useCreateDraftWorklog(),
    update: useUpdateDraftWorklog(),
    remove: useDeleteDraftWorklog(),
    assign: useAssignDraftTicket(),
    connectivity: useConnectivity(),
  }
}

async function render(dl: DataLayer) {
  const hook = renderHook(() => useAll(), { wrapper: dl.wrapper })
  await act(async () => {})
  return hook
}

const draftOps = (dl: DataLayer) => dl.hosted.log.filter((op) => op.startsWith('drafts.'))

describe('draft hooks online', () => {
  it('create, update and delete go to the hosted service', async () => {
    const dl = await setUp()
    const { result } = await render(dl)
    const made = await act(() => result.current.create.mutateAsync({ startedAtMs: T, durationSec: 600 }))
    expect(made.id.startsWith(PENDING_PREFIX)).toBe(false)
    await act(() =>
      result.current.update.mutateAsync({
        draftId: made.id,
        startedAtMs: T,
        durationSec: 900,
        comment: 'x',
        prevStartedAtMs: T,
      }),
    )
    expect((await listDrafts()).map((d) => [d.durationSec, d.comment])).toEqual([[900, 'x']])
    await act(() => result.current.remove.mutateAsync({ draftId: made.id, startedAtMs: T }))
    expect(await listDrafts()).toEqual([])
    expect(readDraftQueue()).toEqual([])
  })

  it('a network error queues the change; any other error fails the mutation', async () => {
    const dl = await setUp()
    const { result } = await render(dl)
    dl.hosted.failNext('drafts.insert', new TypeError('Failed to fetch'))
    const queued = await act(() =>
      result.current.create.mutateAsync({ startedAtMs: T, durationSec: 600, comment: 'q' }),
    )
    expect(queued.id.startsWith(PENDING_PREFIX)).toBe(true)
    expect(readDraftQueue()).toHaveLength(1)

    dl.hosted.failNext(
      'drafts.update',
      new HostedServiceError('permission denied for table draft_worklogs', '42501', 403),
    )
    await expect(
      act(() =>
        result.current.update.mutateAsync({ draftId: 'hosted-1', startedAtMs: T, durationSec: 1, comment: null }),
      ),
    ).rejects.toThrow('permission denied')
    expect(readDraftQueue()).toHaveLength(1)
  })
})

describe('draft hooks offline', () => {
  it('the native side offline while the web view has a network: changes are queued without calling the service', async () => {
    const dl = await setUp()
    const { result } = await render(dl)
    act(() => dl.native.setOnline(false))
    expect(result.current.connectivity.rawIsOffline).toBe(true)
    const before = draftOps(dl).length
    const made = await act(() => result.current.create.mutateAsync({ startedAtMs: T, durationSec: 600 }))
    await act(() =>
      result.current.update.mutateAsync({ draftId: 'hosted-1', startedAtMs: T, durationSec: 60, comment: null }),
    )
    await act(() => result.current.remove.mutateAsync({ draftId: 'hosted-2' }))
    expect(made.id.startsWith(PENDING_PREFIX)).toBe(true)
    expect(readDraftQueue().map((e) => e.kind)).toEqual(['create', 'update', 'delete'])
    expect(draftOps(dl).length).toBe(before)
    expect(result.current.connectivity.draftPendingCount).toBe(3)
  })
})

describe('mend: a pending id always takes the queue path', () => {
  it('an edit of a queued draft made online changes the queued create and is then replayed, never sent by its pending id', async () => {
    // The service knows no "pending:…" id and refuses an updateDraft with one: the edit goes into the queue.
    const dl = await setUp()
    const { result } = await render(dl)
    act(() => dl.native.setOnline(false))
    const made = await act(() => result.current.create.mutateAsync({ startedAtMs: T, durationSec: 600 }))
    act(() => dl.native.setOnline(true))
    const update = vi.spyOn(dl.hosted.tables.drafts, 'update')
    await act(() =>
      result.current.update.mutateAsync({ draftId: made.id, startedAtMs: T, durationSec: 900, comment: 'edited' }),
    )
    await vi.waitFor(() => expect(readDraftQueue()).toEqual([]))
    expect(update).not.toHaveBeenCalled()
    expect((await listDrafts()).map((d) => [d.durationSec, d.comment])).toEqual([[900, 'edited']])
  })

  it('assigning a ticket to a queued draft books the worklog and drops the queued create: no draft comes back later', async () => {
    // The draft exists only as a queued create: dropping that create is what removes it. A deleteDraft
    // of the pending id would fail and leave the create to store a draft of time already booked.
    const dl = await setUp()
    const { result } = await render(dl)
    act(() => dl.native.setOnline(false))
    const made = await act(() => result.current.create.mutateAsync({ startedAtMs: T, durationSec: 600, comment: 'c' }))
    act(() => dl.native.setOnline(true))
    const outcome = await act(() =>
      result.current.assign.mutateAsync({
        draftId: made.id,
        newIssueId: '10001',
        newIssueKey: 'ABC-1',
        startedAtMs: T,
        durationSec: 600,
        comment: 'c',
      }),
    )
    expect(outcome).toEqual({ newId: made.id, warning: null })
    expect(readDraftQueue()).toEqual([])
    await act(async () => {
      await flushDraftQueue()
    })
    expect(await listDrafts()).toEqual([])
    expect(dl.native.callsOf('create_worklog').map((c) => c.args)).toEqual([
      { issueId: '10001', startedAtMs: T, durationSec: 600, comment: 'c' },
    ])
  })
})

describe('useAssignDraftTicket', () => {
  it('books the worklog, then removes the stored draft', async () => {
    const dl = await setUp()
    const draft = await createDraft(T, 600, '')
    const { result } = await render(dl)
    const outcome = await act(() =>
      result.current.assign.mutateAsync({
        draftId: draft.id,
        newIssueId: '10001',
        newIssueKey: 'ABC-1',
        startedAtMs: T,
        durationSec: 600,
        comment: '',
      }),
    )
    expect(outcome).toEqual({ newId: draft.id, warning: null })
    expect(dl.native.callsOf('create_worklog')[0]?.args).toMatchObject({ comment: null })
    expect(await listDrafts()).toEqual([])
  })

  it('keeps the draft and fails when the booking fails', async () => {
    const dl = await setUp()
    const draft = await createDraft(T, 600, null)
    const { result } = await render(dl)
    await expect(
      act(() =>
        result.current.assign.mutateAsync({
          draftId: draft.id,
          newIssueId: '10001',
          newIssueKey: 'ABC-1',
          startedAtMs: T,
          durationSec: 600.5,
          comment: null,
        }),
      ),
    ).rejects.toMatch(/durationSec/)
    expect(await listDrafts()).toHaveLength(1)
  })

  it('still books when the removal fails for another reason than the network, and says so', async () => {
    const dl = await setUp()
    const draft = await createDraft(T, 600, null)
    const { result } = await render(dl)
    dl.hosted.failNext('drafts.delete', new HostedServiceError('permission denied', '42501', 403))
    const outcome = await act(() =>
      result.current.assign.mutateAsync({
        draftId: draft.id,
        newIssueId: '10001',
        newIssueKey: 'ABC-1',
        startedAtMs: T,
        durationSec: 600,
        comment: null,
      }),
    )
    expect(outcome).toEqual({ newId: draft.id, warning: `${DRAFT_NOT_REMOVED_WARNING}permission denied` })
    expect(dl.native.callsOf('create_worklog')).toHaveLength(1)
    expect(await listDrafts()).toHaveLength(1)
    expect(readDraftQueue()).toEqual([])
  })

  it('queues the removal when it fails on the network', async () => {
    const dl = await setUp()
    const draft = await createDraft(T, 600, null)
    const { result } = await render(dl)
    dl.hosted.failNext('drafts.delete', new TypeError('Load failed'))
    const outcome = await act(() =>
      result.current.assign.mutateAsync({
        draftId: draft.id,
        newIssueId: '10001',
        newIssueKey: 'ABC-1',
        startedAtMs: T,
        durationSec: 600,
        comment: null,
      }),
    )
    expect(outcome.warning).toBeNull()
    expect(readDraftQueue()).toMatchObject([{ kind: 'delete', targetId: draft.id }])
  })
})

describe('mend: every hosted read and change names the signed-in user', () => {
  it("reaches only the user's rows even where the service's row rules would let more through", async () => {
    // The service's own rules are switched off here (a table that ignores the session): the user id
    // every call passes is then all that keeps another user's drafts and favourites out of reach.
    const dl = await setUp()
    const other = 'other-user'
    dl.hosted.seed('draft_worklogs', {
      id: 'theirs',
      user_id: other,
      started_at: new Date(T).toISOString(),
      duration_sec: 60,
      comment: null,
      created_at: new Date(T).toISOString(),
      updated_at: null,
    })
    dl.hosted.seed('favorite_issues', {
      user_id: other,
      issue_key: 'SEC-1',
      issue_id: '9',
      summary: 'Theirs',
      created_at: new Date(T).toISOString(),
    })
    const rows = {
      draft_worklogs: dl.hosted.tableRows('draft_worklogs'),
      favorite_issues: dl.hosted.tableRows('favorite_issues'),
    }
    const seen: string[] = []
    const leaky: Pick<HostedTables, 'drafts' | 'favorites'> = {
      drafts: {
        list: async (userId) => {
          seen.push(`drafts.list:${userId}`)
          return rows.draft_worklogs.filter((r) => r.user_id === userId) as never
        },
        insert: async (userId, draft) => {
          seen.push(`drafts.insert:${userId}`)
          const row = { id: 'mine', user_id: userId, ...draft, created_at: new Date(T).toISOString(), updated_at: null }
          rows.draft_worklogs.push(row)
          return row
        },
        update: async (userId, id, changes) => {
          seen.push(`drafts.update:${userId}`)
          for (const r of rows.draft_worklogs) if (r.id === id && r.user_id === userId) Object.assign(r, changes)
        },
        delete: async (userId, id) => {
          seen.push(`drafts.delete:${userId}`)
          rows.draft_worklogs = rows.draft_worklogs.filter((r) => !(r.id === id && r.user_id === userId))
        },
      },
      favorites: {
        list: async (userId) => {
          seen.push(`favorites.list:${userId}`)
          return rows.favorite_issues.filter((r) => r.user_id === userId) as never
        },
        add: async (userId, issue) => {
          seen.push(`favorites.add:${userId}`)
          rows.favorite_issues.push({ user_id: userId, ...issue, created_at: new Date(T).toISOString() })
        },
        remove: async (userId, key) => {
          seen.push(`favorites.remove:${userId}`)
          rows.favorite_issues = rows.favorite_issues.filter((r) => !(r.issue_key === key && r.user_id === userId))
        },
      },
    }
    Object.assign(dl.hosted.tables, leaky)

    expect(await listDrafts()).toEqual([])
    await createDraft(T, 60, null)
    await updateDraft('theirs', { durationSec: 1 })
    await deleteDraft('theirs')
    expect(rows.draft_worklogs.map((r) => [r.id, r.user_id, r.duration_sec])).toEqual([
      ['theirs', other, 60],
      ['mine', dl.userId, 60],
    ])
    expect(await listFavorites()).toEqual([])
    await addFavorite({ issueKey: 'ABC-1', issueId: '10001', summary: 'One' })
    await removeFavorite('SEC-1')
    expect(rows.favorite_issues.map((r) => [r.issue_key, r.user_id])).toEqual([
      ['SEC-1', other],
      ['ABC-1', dl.userId],
    ])
    expect(new Set(seen.map((s) => s.split(':')[1]))).toEqual(new Set([dl.userId]))
  })

  it('fails with "Not signed in" without a session', async () => {
    const dl = await setUp()
    await dl.hosted.auth.signOut()
    await expect(listDrafts()).rejects.toThrow('Not signed in')
    await expect(listFavorites()).rejects.toThrow('Not signed in')
  })
})
