import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { SettingsStore } from '../bridge'
import { addonsOver } from '../bridge/bridge'
import { createFakeBridge } from '../../test-support/fakeBridge'
import { createShellStorage } from './storageAdapter'

const SESSION = JSON.stringify({ access_token: 'secret-access-token', refresh_token: 'secret-refresh-token' })

let logged: string[]

beforeEach(() => {
  logged = []
  for (const level of ['debug', 'info', 'warn', 'error'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      logged.push(args.map(String).join(' '))
    })
  }
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('session storage over auth-session.bin', () => {
  it('keeps the session in the store file only, and logs the key and length, never the value', async () => {
    const bridge = createFakeBridge()
    const storage = createShellStorage(() => addonsOver(bridge).loadStore('auth-session.bin'))
    await storage.setItem('sb-kolvex-auth-token', SESSION)
    expect(bridge.native.stores.get('auth-session.bin')?.get('sb-kolvex-auth-token')).toBe(SESSION)
    expect(bridge.native.callsOf('plugin:store|save')).toHaveLength(1)
    expect(localStorage.length).toBe(0)
    expect(await storage.getItem('sb-kolvex-auth-token')).toBe(SESSION)
    await storage.removeItem('sb-kolvex-auth-token')
    expect(bridge.native.stores.get('auth-session.bin')?.size).toBe(0)
    expect(localStorage.length).toBe(0)
    expect(logged.some((line) => line.includes(`len=${SESSION.length}`))).toBe(true)
    expect(logged.filter((line) => line.includes('secret-'))).toEqual([])
  })

  it('a second page reads what the first stored (the windows share the file)', async () => {
    const bridge = createFakeBridge()
    const main = createShellStorage(() => addonsOver(bridge).loadStore('auth-session.bin'))
    const popover = createShellStorage(() => addonsOver(bridge).loadStore('auth-session.bin'))
    await main.setItem('k', SESSION)
    expect(await popover.getItem('k')).toBe(SESSION)
  })

  it("falls back to this page's memory when the store does not open within 10 s, never to local storage", async () => {
    vi.useFakeTimers()
    const storage = createShellStorage(() => new Promise<SettingsStore>(() => {}))
    const write = storage.setItem('k', SESSION)
    await vi.advanceTimersByTimeAsync(10_000)
    await write
    const read = storage.getItem('k')
    await vi.advanceTimersByTimeAsync(10_000)
    expect(await read).toBe(SESSION)
    expect(localStorage.length).toBe(0)
    expect(logged.some((line) => line.includes('store-timeout'))).toBe(true)
    expect(logged.filter((line) => line.includes('secret-'))).toEqual([])
  })
})
