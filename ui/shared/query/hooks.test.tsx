// The query hooks under fake timers, over the strict fake native, the in-memory hosted service and
// the page's providers.
import { act, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Channel } from '../bridge'
import type { SyncProgressEvent, TimerStateDto } from '../bridge'
import { createWorklog, getWorklogRange, markWorklogRangeForceFresh, startTimer } from '../commands/client'
import { enqueueCreate } from '../offline/draftQueue'
import { createDraft } from '../offline/drafts'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { toJqlDates } from '../time/jira'
import { reportListScrolling } from '../ui/listRest'
import { useTimerState, useCachedIssues } from './hooks'
import { queryKeys } from './keys'
import { useNativeCacheEvents } from './nativeEvents'
import { useRunningTimerNote } from './useRunningTimerNote'
import { useSyncProgress } from './useSyncProgress'
import { rangePollInterval, useWorklogEntries, useWorklogRange } from './useWorklogEntries'
import { useCreateWorklog, useDeleteWorklog } from './worklogMutations'
import { useToggleFavorite } from './favorites'
import { entryId } from './entries'

const NOW = new Date(2025, 5, 15, 15, 0).getTime()
const CONFIG = { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 'token-1' }
const ISSUES = [
  { issueKey: 'ABC-1', issueId: '10001', summary: 'One' },
  { issueKey: 'ABC-2', issueId: '10002', summary: 'Two' },
]

let layer: DataLayer | null = null

async function setUp(options: Parameters<typeof setUpDataLayer>[0] = {}): Promise<DataLayer> {
  vi.useFakeTimers({ now: NOW, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  layer = await setUpDataLayer({
    native: { config: CONFIG, issues: ISSUES, now: () => Date.now(), ...options.native },
    ...options,
  })
  return layer
}

beforeEach(() => {
  layer = null
})

afterEach(() => {
  tearDownDataLayer(layer)
  vi.useRealTimers()
  vi.restoreAllMocks()
})

/** Lets time pass (fake timers), with React's updates flushed. */
async function pass(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })
}

const today = () => {
  const start = new Date(2025, 5, 15)
  const end = new Date(2025, 5, 16, 0, 0, 0, -1)
  return { ...toJqlDates(start, start), start, end }
}

describe('range polling', () => {
  const rangeReads = () => layer!.native.callsOf('get_worklog_range').length

  it.each([
    { answer: 'none yet', fromCache: undefined, revalidating: undefined, offline: false, every: 60_000 },
    { answer: 'fetched from Jira', fromCache: false, revalidating: false, offline: false, every: 60_000 },
    { answer: 'from the local store', fromCache: true, revalidating: false, offline: false, every: 5_000 },
    { answer: 'fetched, revalidation running', fromCache: false, revalidating: true, offline: false, every: 5_000 },
    {
      answer: 'from the store, revalidation running',
      fromCache: true,
      revalidating: true,
      offline: false,
      every: 5_000,
    },
    { answer: 'revalidation running, offline', fromCache: false, revalidating: true, offline: true, every: false },
  ])('after an answer $answer (offline: $offline): every $every ms', ({ fromCache, revalidating, offline, every }) => {
    const answer =
      fromCache === undefined
        ? undefined
        : {
            issues: [],
            entries: [],
            partial: false,
            fromCache,
            offlineUncached: false,
            revalidating: revalidating ?? false,
          }
    expect(rangePollInterval(answer, offline)).toBe(every)
  })

  it('polls every 5 s while answers come from the local store, not at all while offline, and again once back', async () => {
    await setUp()
    const { startDate, endDate, start, end } = today()
    renderHook(() => useWorklogRange(startDate, endDate, start, end), { wrapper: layer!.wrapper })
    await pass(0)
    expect(rangeReads()).toBe(1)
    await pass(10_000)
    expect(rangeReads()).toBe(3)

    act(() => layer!.native.setOnline(false))
    await pass(800)
    const whileOffline = rangeReads()
    await pass(120_000)
    expect(rangeReads()).toBe(whileOffline)

    act(() => layer!.native.setOnline(true))
    await pass(3_000)
    await pass(5_000)
    expect(rangeReads()).toBeGreaterThan(whileOffline)
  })

  it('holds a poll back while a list scrolls, and reads as soon as it rests', async () => {
    await setUp()
    const { startDate, endDate, start, end } = today()
    renderHook(() => useWorklogRange(startDate, endDate, start, end), { wrapper: layer!.wrapper })
    await pass(0)
    expect(rangeReads()).toBe(1)
    reportListScrolling(true)
    try {
      await pass(6_000)
      expect(rangeReads()).toBe(1)
    } finally {
      reportListScrolling(false)
    }
    await pass(0)
    expect(rangeReads()).toBe(2)
  })

  it('polls every 60 s after an answer fetched from Jira', async () => {
    await setUp()
    const { startDate, endDate, start, end } = today()
    markWorklogRangeForceFresh()
    renderHook(() => useWorklogRange(startDate, endDate, start, end), { wrapper: layer!.wrapper })
    await pass(0)
    expect(layer!.native.callsOf('get_worklog_range')[0]?.args).toMatchObject({ forceFresh: true })
    await pass(59_999)
    expect(rangeReads()).toBe(1)
    await pass(1)
    expect(rangeReads()).toBe(2)
    // That answer came from the store again (the refresh window is over): 5 s from now on.
    await pass(5_000)
    expect(rangeReads()).toBe(3)
  })
})

describe('the timer state', () => {
  it('keeps the previous record when an answer differs only in the issue id', async () => {
    await setUp()
    const answers: TimerStateDto[] = [
      { isRunning: true, issueKey: 'ABC-1', issueId: '10001', startedAt: NOW - 60_000, comment: null },
      { isRunning: true, issueKey: 'ABC-1', issueId: '99999', startedAt: NOW - 60_000, comment: null },
      { isRunning: true, issueKey: 'ABC-1', issueId: '99999', startedAt: NOW - 60_000, comment: 'note' },
    ]
    const invoke = layer!.bridge.invoke.bind(layer!.bridge)
    vi.spyOn(layer!.bridge, 'invoke').mockImplementation(((cmd: string, args: never) =>
      cmd === 'get_timer_state'
        ? Promise.resolve(answers.length > 1 ? answers.shift() : answers[0])
        : invoke(cmd as never, args)) as never)
    const { result } = renderHook(() => useTimerState(), { wrapper: layer!.wrapper })
    // Checks fall half-way between the polls, once each answer has been taken in.
    await pass(500)
    const first = result.current.data
    expect(first?.issueId).toBe('10001')
    await pass(1_000)
    expect(answers).toHaveLength(1)
    expect(result.current.data).toBe(first)
    await pass(1_000)
    expect(result.current.data?.comment).toBe('note')
  })
})

describe('issue searches', () => {
  it('keep the previous answer while the next one loads', async () => {
    await setUp()
    const { result, rerender } = renderHook(({ q }) => useCachedIssues(q), {
      wrapper: layer!.wrapper,
      initialProps: { q: 'One' },
    })
    await pass(0)
    expect(result.current.data?.map((i) => i.issueKey)).toEqual(['ABC-1'])
    rerender({ q: 'Two' })
    expect(result.current.data?.map((i) => i.issueKey)).toEqual(['ABC-1'])
    await pass(0)
    expect(result.current.data?.map((i) => i.issueKey)).toEqual(['ABC-2'])
  })
})

describe('useWorklogEntries', () => {
  it("joins the user's worklogs with the stored and the queued drafts, newest first, and follows the queue", async () => {
    await setUp()
    await createWorklog('10001', new Date(2025, 5, 15, 9).getTime(), 3_600, 'morning')
    await createWorklog('10002', new Date(2025, 5, 14, 9).getTime(), 3_600, 'yesterday')
    await createDraft(new Date(2025, 5, 15, 11).getTime(), 600, 'stored draft')
    const { startDate, endDate, start, end } = today()
    const { result } = renderHook(() => useWorklogEntries(startDate, endDate, start, end), { wrapper: layer!.wrapper })
    expect(result.current.entries).toEqual([])
    await pass(0)
    expect(result.current.entries.map((e) => [e.kind, e.kind === 'jira' ? e.entry.comment : e.draft.comment])).toEqual([
      ['draft', 'stored draft'],
      ['jira', 'morning'],
    ])
    expect(result.current.issuesByKey.get('ABC-1')?.summary).toBe('One')
    act(() => {
      enqueueCreate(new Date(2025, 5, 15, 13).getTime(), 300, 'queued')
    })
    expect(result.current.entries.map((e) => (e.kind === 'draft' ? e.syncState : 'jira'))).toEqual([
      'pending_create',
      'synced',
      'jira',
    ])
  })

  it("is loading only before the first answer, and shows the answer's offline flag", async () => {
    await setUp()
    const { startDate, endDate, start, end } = today()
    const { result } = renderHook(() => useWorklogEntries(startDate, endDate, start, end), { wrapper: layer!.wrapper })
    expect(result.current.isLoading).toBe(true)
    await pass(0)
    expect(result.current.isLoading).toBe(false)
    expect(result.current.offlineUncached).toBe(false)
  })
})

describe('worklog mutations', () => {
  it('a create counts as finished only once every cached range, shown or not, was read again', async () => {
    await setUp()
    const { startDate, endDate, start, end } = today()
    const kept = ['2025-06-01', '2025-06-30'] as const
    // A range a screen showed earlier and no longer does: in the cache, with no observer.
    await layer!.cache.prefetchQuery({
      queryKey: queryKeys.worklogRange(...kept),
      queryFn: () => getWorklogRange(...kept, 0, 1),
    })
    const { result } = renderHook(
      () => ({ list: useWorklogEntries(startDate, endDate, start, end), create: useCreateWorklog() }),
      { wrapper: layer!.wrapper },
    )
    await pass(0)
    let done = false
    act(() => {
      result.current.create
        .mutateAsync({
          issueId: '10001',
          startedAtMs: new Date(2025, 5, 15, 10).getTime(),
          durationSec: 1_800,
          comment: null,
        })
        .then(
          () => {
            done = true
          },
          () => {},
        )
    })
    await pass(0)
    expect(done).toBe(true)
    expect(result.current.list.entries).toHaveLength(1)
    const keptAnswer = layer!.cache.getQueryData<{ entries: unknown[] }>(queryKeys.worklogRange(...kept))
    expect(keptAnswer?.entries).toHaveLength(1)
    expect(layer!.native.callsOf('create_worklog')[0]?.args).toEqual({
      issueId: '10001',
      startedAtMs: new Date(2025, 5, 15, 10).getTime(),
      durationSec: 1_800,
      comment: null,
    })
  })

  it('a delete counts as finished at once; its re-reads follow', async () => {
    await setUp()
    await createWorklog('10001', new Date(2025, 5, 15, 9).getTime(), 3_600, 'x')
    const { startDate, endDate, start, end } = today()
    const { result } = renderHook(
      () => ({ list: useWorklogEntries(startDate, endDate, start, end), remove: useDeleteWorklog() }),
      { wrapper: layer!.wrapper },
    )
    await pass(0)
    const id = entryId(result.current.list.entries[0]!)
    let reads = 0
    const invoke = layer!.bridge.invoke.bind(layer!.bridge)
    let finishRead: (() => void) | null = null
    vi.spyOn(layer!.bridge, 'invoke').mockImplementation(((cmd: string, args: never) => {
      if (cmd !== 'get_worklog_range') return invoke(cmd as never, args)
      reads += 1
      return new Promise((resolve) => {
        finishRead = () => resolve(invoke(cmd as never, args))
      })
    }) as never)
    await act(() => result.current.remove.mutateAsync({ issueId: '10001', worklogId: id }))
    expect(reads).toBe(1)
    expect(result.current.list.entries).toHaveLength(1)
    await act(async () => {
      finishRead!()
    })
    await pass(0)
    expect(result.current.list.entries).toHaveLength(0)
  })
})

describe('favourites', () => {
  it('toggle at once, and spring back with a toast when the service cannot be reached', async () => {
    await setUp()
    const { result } = renderHook(() => useToggleFavorite(), { wrapper: layer!.wrapper })
    await pass(0)
    act(() => result.current.toggleFavorite(ISSUES[0]!))
    await pass(0)
    expect([...result.current.favoriteKeys]).toEqual(['ABC-1'])
    expect(layer!.hosted.tableRows('favorite_issues').map((r) => [r.issue_key, r.user_id])).toEqual([
      ['ABC-1', layer!.userId],
    ])

    layer!.hosted.offline = true
    act(() => result.current.toggleFavorite(ISSUES[1]!))
    await pass(0)
    expect(document.querySelector('[data-testid="toast"]')?.textContent).toContain(
      "Couldn't update favourite: Failed to fetch",
    )
    expect([...result.current.favoriteKeys]).toEqual(['ABC-1'])
    layer!.hosted.offline = false
    act(() => result.current.toggleFavorite(ISSUES[0]!))
    await pass(0)
    expect([...result.current.favoriteKeys]).toEqual([])
    expect(layer!.hosted.tableRows('favorite_issues')).toEqual([])
  })

  it('shows the optimistic change before the service answers', async () => {
    await setUp()
    layer!.hosted.delay('favorites.add', 1_000)
    const { result } = renderHook(() => useToggleFavorite(), { wrapper: layer!.wrapper })
    await pass(0)
    act(() => result.current.toggleFavorite(ISSUES[1]!))
    await pass(10)
    expect([...result.current.favoriteKeys]).toEqual(['ABC-2'])
    expect(layer!.hosted.tableRows('favorite_issues')).toEqual([])
    await pass(1_000)
    expect(layer!.hosted.tableRows('favorite_issues')).toHaveLength(1)
  })
})

describe('useSyncProgress', () => {
  /** Holds refresh_cache calls open; their channels are handed out for the test to speak through. */
  function holdRefreshes(dl: DataLayer) {
    const channels: Channel<SyncProgressEvent>[] = []
    const finish: ((value: null) => void)[] = []
    const invoke = dl.bridge.invoke.bind(dl.bridge)
    vi.spyOn(dl.bridge, 'invoke').mockImplementation(((cmd: string, args: { onEvent: Channel<SyncProgressEvent> }) => {
      if (cmd !== 'refresh_cache') return invoke(cmd as never, args as never)
      channels.push(args.onEvent)
      return new Promise((resolve) => finish.push(resolve))
    }) as never)
    return { channels, finish }
  }

  it('re-indexes at mount when the cache is empty, counts progress, and never runs twice at once', async () => {
    const dl = await setUp()
    const { channels, finish } = holdRefreshes(dl)
    const { result } = renderHook(() => useSyncProgress(), { wrapper: dl.wrapper })
    await pass(0)
    expect(channels).toHaveLength(1)
    expect(result.current.isSyncing).toBe(true)
    act(() => channels[0]!.onmessage({ synced: 100, done: false, error: null }))
    expect(result.current.liveCount).toBe(100)
    // The hourly tick comes while the first run still goes: nothing new starts.
    await pass(3_600_000)
    expect(channels).toHaveLength(1)
    act(() => channels[0]!.onmessage({ synced: 140, done: true, error: 'page 2 failed' }))
    await act(async () => finish[0]!(null))
    expect(result.current).toMatchObject({
      liveCount: 140,
      isSyncing: false,
      error: 'page 2 failed',
      lastSyncedAt: Date.now(),
    })
    await pass(3_600_000)
    expect(channels).toHaveLength(2)
    expect(dl.native.callsOf('refresh_cache')).toHaveLength(0)
  })

  it('takes the stored status at mount and does not re-index a filled cache; a failed command leaves its text', async () => {
    const dl = await setUp()
    await dl.native.call('refresh_cache', { onEvent: '__CHANNEL__:99', issueLimit: null })
    const { result } = renderHook(() => useSyncProgress(1), { wrapper: dl.wrapper })
    await pass(0)
    expect(result.current).toMatchObject({ liveCount: 2, isSyncing: false, error: null })
    expect(dl.native.callsOf('refresh_cache')).toHaveLength(1)
    await act(async () => {
      await dl.native.call('forget_config', {})
    })
    act(() => result.current.trigger())
    await pass(0)
    expect(result.current).toMatchObject({ isSyncing: false, error: 'Config error: no Jira connection is configured' })
    expect(dl.native.callsOf('refresh_cache')[1]?.args).toMatchObject({ issueLimit: 1 })
    act(() => result.current.resetCount())
    expect(result.current).toMatchObject({ liveCount: 0, isSyncing: false, lastSyncedAt: null, error: null })
  })

  const MIN = 60_000
  it.each([
    // stored, just before the first background run, its period
    ['15m', 15 * MIN],
    ['30m', 30 * MIN],
    ['1h', 60 * MIN],
    ['2h', 120 * MIN],
    ['12h', 720 * MIN],
    ['24h', 1440 * MIN],
    [null, 60 * MIN],
    ['weekly', 60 * MIN],
  ])('the background re-index follows the stored interval %s', async (stored, period) => {
    if (stored !== null) window.localStorage.setItem('reindex-interval', stored)
    const dl = await setUp()
    await dl.native.call('refresh_cache', { onEvent: '__CHANNEL__:99', issueLimit: null })
    renderHook(() => useSyncProgress(), { wrapper: dl.wrapper })
    const runs = () => dl.native.callsOf('refresh_cache').length - 1
    await pass(period - 1_000)
    expect(runs()).toBe(0)
    await pass(1_000)
    expect(runs()).toBe(1)
    await pass(period)
    expect(runs()).toBe(2)
  })

  it('a new interval chosen in the settings takes over at once, whether announced in this window or another', async () => {
    window.localStorage.setItem('reindex-interval', '24h')
    const dl = await setUp()
    await dl.native.call('refresh_cache', { onEvent: '__CHANNEL__:99', issueLimit: null })
    renderHook(() => useSyncProgress(), { wrapper: dl.wrapper })
    const runs = () => dl.native.callsOf('refresh_cache').length - 1
    await pass(10 * MIN)
    // The settings' own synthetic event in this window.
    window.localStorage.setItem('reindex-interval', '15m')
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'reindex-interval', newValue: '15m' }))
    })
    await pass(15 * MIN)
    expect(runs()).toBe(1)
    // An unrelated key changes nothing.
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'show-timeline', newValue: 'false' }))
    })
    await pass(15 * MIN)
    expect(runs()).toBe(2)
    // Another window's change (the browser's own event): back to two hours.
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'reindex-interval', newValue: '2h' }))
    })
    await pass(119 * MIN)
    expect(runs()).toBe(2)
    await pass(MIN)
    expect(runs()).toBe(3)
  })
})

describe('useRunningTimerNote', () => {
  const comments = () =>
    layer!.native.callsOf('update_timer_comment').map((c) => (c.args as { comment: string | null }).comment)

  it('a note typed and left within 400 ms is sent once, when the field loses focus', async () => {
    await setUp()
    await startTimer('ABC-1', '10001', NOW - 120_000)
    const { result } = renderHook(() => useRunningTimerNote(null, true), { wrapper: layer!.wrapper })
    act(() => result.current.onFocus())
    act(() => result.current.setNote('wr'))
    await pass(200)
    act(() => result.current.setNote('writing'))
    expect(result.current.note).toBe('writing')
    await pass(200)
    expect(comments()).toEqual([])
    act(() => result.current.onBlur())
    await pass(0)
    expect(comments()).toEqual(['writing'])
    await pass(1_000)
    expect(comments()).toEqual(['writing'])
  })

  it('sends 400 ms after the last change, a blank note as null', async () => {
    await setUp()
    const { result } = renderHook(() => useRunningTimerNote('old', true), { wrapper: layer!.wrapper })
    act(() => result.current.onFocus())
    act(() => result.current.setNote('   '))
    await pass(399)
    expect(comments()).toEqual([])
    await pass(1)
    expect(comments()).toEqual([null])
  })

  it("follows the timer's comment while the field has no focus, and is empty without a timer", async () => {
    await setUp()
    const { result, rerender } = renderHook(({ comment, running }) => useRunningTimerNote(comment, running), {
      wrapper: layer!.wrapper,
      initialProps: { comment: 'a' as string | null, running: true },
    })
    expect(result.current.note).toBe('a')
    rerender({ comment: null, running: true })
    expect(result.current.note).toBe('')
    act(() => result.current.onFocus())
    act(() => result.current.setNote('mine'))
    rerender({ comment: 'from elsewhere', running: true })
    expect(result.current.note).toBe('mine')
    act(() => result.current.onBlur())
    rerender({ comment: 'mine', running: true })
    expect(result.current.note).toBe('mine')
    rerender({ comment: 'changed again', running: true })
    expect(result.current.note).toBe('changed again')
    rerender({ comment: 'changed again', running: false })
    expect(result.current.note).toBe('')
  })
})

describe('native events and the cache', () => {
  it('re-read the ranges and the timer on a saved worklog, only the shown ranges on a refresh with a key, and nothing without one', async () => {
    const dl = await setUp()
    const { startDate, endDate, start, end } = today()
    renderHook(
      () => {
        useNativeCacheEvents()
        useWorklogRange(startDate, endDate, start, end)
        useTimerState()
      },
      { wrapper: dl.wrapper },
    )
    await pass(0)
    const count = (cmd: string) => dl.native.callsOf(cmd).length
    const before = [count('get_worklog_range'), count('get_timer_state')]
    act(() => dl.native.emit('worklog-saved', NOW))
    await pass(0)
    expect([count('get_worklog_range'), count('get_timer_state')]).toEqual([before[0]! + 1, before[1]! + 1])
    act(() => dl.native.emit('worklogs-refreshed', ''))
    await pass(0)
    expect(count('get_worklog_range')).toBe(before[0]! + 1)
    act(() => dl.native.emit('worklogs-refreshed', 'ABC-1'))
    await pass(0)
    act(() => dl.native.emit('worklog-range-progress', '2025-06-14..2025-06-15'))
    await pass(0)
    expect(count('get_worklog_range')).toBe(before[0]! + 3)
  })

  it('read the shown range again when a Jira connection is saved', async () => {
    const dl = await setUp()
    const { startDate, endDate, start, end } = today()
    renderHook(
      () => {
        useNativeCacheEvents()
        useWorklogRange(startDate, endDate, start, end)
      },
      { wrapper: dl.wrapper },
    )
    await pass(0)
    const before = dl.native.callsOf('get_worklog_range').length
    act(() => dl.native.emit('config-changed', null))
    await pass(0)
    expect(dl.native.callsOf('get_worklog_range').length).toBe(before + 1)
  })

  it('show a sync warning as a toast, and clear the cache when the Jira connection is gone', async () => {
    const dl = await setUp()
    const gone = vi.fn()
    renderHook(() => useNativeCacheEvents({ onConfigGone: gone }), { wrapper: dl.wrapper })
    dl.cache.setQueryData(['current-user'], { accountId: 'acc-1' })
    act(() => dl.native.emit('sync-warning', { message: 'ABC-1 was deleted in Jira', issueKey: 'ABC-1' }))
    expect(document.querySelector('[data-testid="toast"]')?.textContent).toContain('ABC-1 was deleted in Jira')
    act(() => dl.native.emit('config-changed', null))
    await pass(0)
    expect(dl.cache.getQueryData(['current-user'])).toEqual({ accountId: 'acc-1' })
    await act(async () => {
      await dl.native.call('forget_config', {})
    })
    await pass(0)
    expect(dl.cache.getQueryData(['current-user'])).toBeUndefined()
    expect(gone).toHaveBeenCalledTimes(1)
  })
})
