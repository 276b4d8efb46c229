// The page's offline state under fake timers: the debounce, the reconnect event, the counts, and the
// flush schedule.
import { act, renderHook } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { HostedServiceError } from '../hosted/port'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { DEFAULT_CONNECTIVITY, useConnectivity } from './ConnectivityProvider'
import { RECONNECT_EVENT } from './constants'
import { enqueueCreate, readDraftQueue } from './draftQueue'
import { listDrafts } from './drafts'
import { useFlushSchedule } from './flushSchedule'

let layer: DataLayer | null = null

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
  vi.useRealTimers()
  vi.restoreAllMocks()
  setWebOnline(true)
})

function setWebOnline(online: boolean): void {
  Object.defineProperty(window.navigator, 'onLine', { configurable: true, get: () => online })
}

function webViewGoes(online: boolean): void {
  setWebOnline(online)
  window.dispatchEvent(new Event(online ? 'online' : 'offline'))
}

async function setUp(): Promise<DataLayer> {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  layer = await setUpDataLayer()
  return layer
}

async function pass(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })
}

describe('the offline state', () => {
  it('never shows a 500 ms blip', async () => {
    const dl = await setUp()
    const { result } = renderHook(() => useConnectivity(), { wrapper: dl.wrapper })
    await pass(0)
    act(() => webViewGoes(false))
    expect(result.current.rawIsOffline).toBe(true)
    await pass(500)
    act(() => webViewGoes(true))
    await pass(10_000)
    expect(result.current.isOffline).toBe(false)
  })

  it('shows 1 s offline after 800 ms and clears it 3 s after the network returns, with one reconnect event', async () => {
    const dl = await setUp()
    const reconnects = vi.fn()
    window.addEventListener(RECONNECT_EVENT, reconnects)
    const { result } = renderHook(() => useConnectivity(), { wrapper: dl.wrapper })
    await pass(0)
    act(() => webViewGoes(false))
    await pass(799)
    expect(result.current.isOffline).toBe(false)
    await pass(1)
    expect(result.current.isOffline).toBe(true)
    await pass(200)
    act(() => webViewGoes(true))
    expect(result.current.rawIsOffline).toBe(false)
    await pass(2_999)
    expect(result.current.isOffline).toBe(true)
    expect(reconnects).not.toHaveBeenCalled()
    await pass(1)
    expect(result.current.isOffline).toBe(false)
    expect(reconnects).toHaveBeenCalledTimes(1)
    await pass(10_000)
    expect(reconnects).toHaveBeenCalledTimes(1)
    window.removeEventListener(RECONNECT_EVENT, reconnects)
  })

  it('follows the native side too, and starts from its answer at mount', async () => {
    const dl = await setUp()
    dl.native.setOnline(false)
    const { result } = renderHook(() => useConnectivity(), { wrapper: dl.wrapper })
    await pass(0)
    expect(result.current.rawIsOffline).toBe(true)
    await pass(800)
    expect(result.current.isOffline).toBe(true)
    act(() => dl.native.setOnline(true))
    await pass(3_000)
    expect(result.current).toMatchObject({ isOffline: false, rawIsOffline: false })
  })

  it('counts the native queue and the drafts queue together, failed entries apart', async () => {
    const dl = await setUp()
    const { result } = renderHook(() => useConnectivity(), { wrapper: dl.wrapper })
    await pass(0)
    act(() => dl.native.emit('pending-writes-changed', { count: 2, failed: 1 }))
    act(() => {
      enqueueCreate(1, 60, null)
    })
    expect(result.current).toMatchObject({ pendingCount: 3, jiraPendingCount: 2, failedCount: 1, draftPendingCount: 1 })
  })

  it('keeps the defaults when the native reads fail at mount', async () => {
    const dl = await setUp()
    vi.spyOn(dl.bridge, 'invoke').mockRejectedValue('native bridge unavailable')
    const { result } = renderHook(() => useConnectivity(), { wrapper: dl.wrapper })
    await pass(0)
    expect(result.current).toEqual(DEFAULT_CONNECTIVITY)
  })

  it('is all false and zero outside a provider', () => {
    const { result } = renderHook(() => useConnectivity())
    expect(result.current).toEqual({
      isOffline: false,
      rawIsOffline: false,
      pendingCount: 0,
      jiraPendingCount: 0,
      failedCount: 0,
      draftPendingCount: 0,
    })
  })
})

describe('the flush schedule', () => {
  it('flushes at mount, on reconnect, and every 45 s while the web view has a network and something is queued', async () => {
    const dl = await setUp()
    const config = { hasQueued: vi.fn(() => false), flush: vi.fn(async () => {}) }
    dl.hosted.offline = true
    enqueueCreate(1_750_000_000_000, 60, 'queued')
    renderHook(() => useFlushSchedule(config), { wrapper: dl.wrapper })
    await pass(0)
    // Each replay starts by reading the session, which fails while the service cannot be reached.
    const replays = () => dl.hosted.log.filter((op) => op === 'auth.getSession').length
    expect([replays(), config.flush.mock.calls.length]).toEqual([1, 1])

    await pass(45_000)
    expect(replays()).toBe(2)
    setWebOnline(false)
    await pass(45_000)
    expect(replays()).toBe(2)

    dl.hosted.offline = false
    setWebOnline(true)
    act(() => {
      window.dispatchEvent(new Event(RECONNECT_EVENT))
    })
    await pass(0)
    expect(replays()).toBe(3)
    expect(readDraftQueue()).toEqual([])
    expect((await listDrafts()).map((d) => d.comment)).toEqual(['queued'])

    // Nothing queued: the 45 s tick does nothing, until the other queue holds a change.
    const flushes = config.flush.mock.calls.length
    await pass(45_000)
    expect(config.flush.mock.calls.length).toBe(flushes)
    config.hasQueued.mockReturnValue(true)
    await pass(45_000)
    expect(config.flush.mock.calls.length).toBe(flushes + 1)
  })

  it('reports an entry refused for good once, in a danger toast', async () => {
    const dl = await setUp()
    enqueueCreate(1_750_000_000_000, 60, 'refused')
    dl.hosted.failNext(
      'drafts.insert',
      new HostedServiceError('check constraint "duration_sec_positive"', '23514', 400),
    )
    renderHook(() => useFlushSchedule(), { wrapper: dl.wrapper })
    await pass(0)
    const toast = document.querySelector('[data-testid="toast"]')
    expect(toast?.getAttribute('data-colour')).toBe('danger')
    expect(toast?.textContent).toContain('A queued draft change was refused and set aside: check constraint')
    await pass(2_000)
    act(() => {
      window.dispatchEvent(new Event(RECONNECT_EVENT))
    })
    await pass(0)
    expect(document.querySelector('[data-testid="toast"]')).toBeNull()
  })
})
