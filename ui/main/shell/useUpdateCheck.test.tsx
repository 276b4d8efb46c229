import { act, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setBridge } from '../../shared/bridge'
import { createFakeBridge, type FakeBridge } from '../../test-support/fakeBridge'
import { setAutoUpdateCheck } from '../toolkit/updates'
import { FIRST_UPDATE_CHECK_MS, UPDATE_CHECK_EVERY_MS, useUpdateCheck } from './useUpdateCheck'

const UPDATE = { version: '1.1.0', currentVersion: '1.0.9', notes: 'Faster\n<b>not markup</b>', date: null }
let bridge: FakeBridge

beforeEach(() => {
  vi.useFakeTimers({ now: Date.UTC(2026, 2, 2, 9) })
  bridge = createFakeBridge({ update: UPDATE })
  setBridge(bridge)
})

afterEach(() => {
  vi.useRealTimers()
  setBridge(null)
})

const checks = () => bridge.native.callsOf('plugin:updater|check').length
const toast = { showToast: vi.fn() }
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })

describe('the update check', () => {
  it('checks 5 s after mount and then every 5 h', async () => {
    const { result } = renderHook(() => useUpdateCheck(toast))
    await advance(FIRST_UPDATE_CHECK_MS - 1)
    expect(checks()).toBe(0)
    await advance(1)
    expect(checks()).toBe(1)
    expect(result.current.available?.version).toBe('1.1.0')
    expect(result.current.available?.body).toBe('Faster\n<b>not markup</b>')
    await advance(UPDATE_CHECK_EVERY_MS)
    expect(checks()).toBe(2)
  })

  it('skips an automatic check within 5 min of a menu check', async () => {
    renderHook(() => useUpdateCheck(toast))
    await advance(1_000)
    act(() => bridge.native.emit('check-for-updates', null))
    await advance(0)
    expect(checks()).toBe(1)
    await advance(FIRST_UPDATE_CHECK_MS)
    expect(checks()).toBe(1)
    // Near the 5 h mark, a menu check 2 min before keeps the automatic one away too.
    await advance(UPDATE_CHECK_EVERY_MS - 2 * 60_000 - FIRST_UPDATE_CHECK_MS - 1_000)
    act(() => bridge.native.emit('check-for-updates', null))
    await advance(2 * 60_000)
    expect(checks()).toBe(2)
  })

  it('does no automatic check while the preference is off; the menu check still runs', async () => {
    setAutoUpdateCheck(false)
    renderHook(() => useUpdateCheck(toast))
    await advance(FIRST_UPDATE_CHECK_MS * 2)
    expect(checks()).toBe(0)
    act(() => bridge.native.emit('check-for-updates', null))
    await advance(0)
    expect(checks()).toBe(1)
  })

  it('offers a version put off with "Later" again only through the menu check', async () => {
    const { result } = renderHook(() => useUpdateCheck(toast))
    await advance(FIRST_UPDATE_CHECK_MS)
    act(() => result.current.later())
    expect(result.current.available).toBeNull()
    await advance(UPDATE_CHECK_EVERY_MS)
    expect(checks()).toBe(2)
    expect(result.current.available).toBeNull()
    act(() => bridge.native.emit('check-for-updates', null))
    await advance(0)
    expect(result.current.available?.version).toBe('1.1.0')
  })

  it('installs and restarts', async () => {
    const { result } = renderHook(() => useUpdateCheck(toast))
    await advance(FIRST_UPDATE_CHECK_MS)
    act(() => result.current.install())
    await advance(0)
    expect(bridge.native.shellLog.map((effect) => effect.what)).toEqual(
      expect.arrayContaining(['update-installed', 'restart']),
    )
    expect(toast.showToast).toHaveBeenCalledWith('Downloading update…', 'neutral')
  })

  it.each([
    [{ update: null }, "You're on the latest version", 'success'],
    [{ update: UPDATE, admittedAddons: [] }, 'Update check failed', 'danger'],
  ] as const)('the menu check with %j says %s', async (options, text, colour) => {
    bridge = createFakeBridge(options)
    setBridge(bridge)
    const said = { showToast: vi.fn() }
    renderHook(() => useUpdateCheck(said))
    act(() => bridge.native.emit('check-for-updates', null))
    await advance(0)
    expect(said.showToast).toHaveBeenCalledWith(text, colour)
  })
})
