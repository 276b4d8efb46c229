import { afterEach, describe, expect, it, vi } from 'vitest'
import { createFakeBridge } from '../../test-support/fakeBridge'
import { addonsOver, type SettingsStore } from '../bridge/bridge'
import type { Json } from '../bridge/types'
import { createUserDataStore, UDS_KEYS } from './userData'

function fakeFile(entries: [string, Json][] = []) {
  const bridge = createFakeBridge()
  bridge.native.stores.set('user-data.bin', new Map(entries))
  return {
    bridge,
    file: () => bridge.native.stores.get('user-data.bin')!,
    open: () => addonsOver(bridge).loadStore('user-data.bin'),
  }
}

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('user-data store', () => {
  it('hydrates only text values and parses them on read; absent, empty or broken text reads as null', async () => {
    const { open } = fakeFile([
      ['goals', '{"dailyHours":6}'],
      ['number', 5],
      ['object', { a: 1 }],
      ['empty', ''],
      ['broken', '{nope'],
    ])
    const store = createUserDataStore(open)
    await store.ready
    expect(store.get('goals')).toEqual({ dailyHours: 6 })
    for (const key of ['number', 'object', 'empty', 'broken', 'missing']) expect(store.get(key)).toBeNull()
  })

  it('writes behind: memory changes at once, the file follows in order as JSON text', async () => {
    const { open, file } = fakeFile()
    const store = createUserDataStore(open)
    store.set('a', { n: 1 })
    store.set('b', [1, 2])
    store.delete('a')
    expect(store.get('a')).toBeNull()
    expect(store.get('b')).toEqual([1, 2])
    await store.settled()
    expect([...file().entries()]).toEqual([['b', '[1,2]']])
  })

  it('keeps a value written before the load ended over the older one in the file', async () => {
    const { open } = fakeFile([['k', '"old"']])
    const store = createUserDataStore(open)
    store.set('k', 'new')
    await store.ready
    expect(store.get('k')).toBe('new')
  })

  it('clear deletes every key of the list and nothing else', async () => {
    const { open, file } = fakeFile([
      [UDS_KEYS.GOALS, '1'],
      [UDS_KEYS.CONFIG_QUEUE, '2'],
      ['other', '3'],
    ])
    const store = createUserDataStore(open)
    await store.ready
    store.clear()
    await store.settled()
    expect([...file().keys()]).toEqual(['other'])
  })

  it.each([
    ['a failed open', () => Promise.reject(new Error('no store'))],
    ['an open that never answers', () => new Promise<SettingsStore>(() => {})],
  ])('settles ready after %s, and works from memory', async (_name, open) => {
    vi.useFakeTimers()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const store = createUserDataStore(open)
    let ready = false
    void store.ready.then(() => {
      ready = true
    })
    await vi.advanceTimersByTimeAsync(10_000)
    expect(ready).toBe(true)
    expect(warn.mock.calls[0]?.[0]).toBe('[uds] hydration failed (will fall back to null reads):')
    store.set('k', 1)
    expect(store.get('k')).toBe(1)
  })

  it('keeps the in-memory value and logs when the disk write fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const failing: SettingsStore = {
      path: 'user-data.bin',
      get: async () => null,
      set: async () => {
        throw new Error('disk full')
      },
      delete: async () => true,
      entries: async () => [],
      save: async () => {},
    }
    const store = createUserDataStore(async () => failing)
    store.set('k', 'v')
    await store.settled()
    expect(store.get('k')).toBe('v')
    expect(warn).toHaveBeenCalledWith("[uds] set('k') disk flush failed:", expect.any(Error))
  })
})
