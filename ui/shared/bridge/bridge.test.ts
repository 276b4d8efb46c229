import { afterEach, describe, expect, it } from 'vitest'
import { createFakeBridge } from '../../test-support/fakeBridge'
import { addons, createChannel, invoke, listen, releaseChannel, setBridge } from '.'
import { createWebViewBridge, BRIDGE_UNAVAILABLE } from './webview'
import type { SyncProgressEvent } from './types'

afterEach(() => {
  setBridge(null)
})

describe('the bridge over the model', () => {
  it('passes results and the native error texts through', async () => {
    const bridge = createFakeBridge({ now: () => 1_000_000 })
    setBridge(bridge)
    await invoke('start_timer', { issueKey: 'KV-1', issueId: '10001', startedAtMs: 1_000_000 - 90_000, comment: null })
    expect(await invoke('get_timer_state')).toEqual({
      isRunning: true,
      issueKey: 'KV-1',
      issueId: '10001',
      startedAt: 910_000,
      comment: null,
    })
    expect(await invoke('stop_timer')).toEqual({ kind: 'jira', worklogId: 'tmp_1' })
    await expect(invoke('set_daily_goal', { hours: 15 })).rejects.toBe('daily goal must be between 1 and 14 hours')
    await expect(invoke('assign_ticket_to_active_timer', { issueKey: 'KV-1', issueId: '1' })).rejects.toBe(
      'no active timer',
    )
  })

  it('delivers events to listeners until they unlisten', async () => {
    const bridge = createFakeBridge()
    setBridge(bridge)
    const seen: unknown[] = []
    const unlisten = await listen('daily-goal-changed', (hours) => seen.push(hours))
    await invoke('set_daily_goal', { hours: 6 })
    unlisten()
    await invoke('set_daily_goal', { hours: 7 })
    expect(seen).toEqual([6])
    expect(await invoke('get_daily_goal')).toBe(7)
  })

  it('sends progress through a channel, which travels as its wire name', async () => {
    const issues = Array.from({ length: 250 }, (_, i) => ({
      issueKey: `KV-${i}`,
      issueId: String(i),
      summary: `Issue ${i}`,
    }))
    const bridge = createFakeBridge({ issues, config: { baseUrl: 'https://kv.example', email: 'e', apiToken: 't' } })
    setBridge(bridge)
    const messages: SyncProgressEvent[] = []
    const channel = createChannel<SyncProgressEvent>((message) => messages.push(message))
    await invoke('refresh_cache', { onEvent: channel, issueLimit: null })
    releaseChannel(channel)
    expect(bridge.native.callsOf('refresh_cache')[0]?.args).toEqual({
      onEvent: `__CHANNEL__:${channel.id}`,
      issueLimit: null,
    })
    expect(messages.map((m) => [m.synced, m.done])).toEqual([
      [100, false],
      [200, false],
      [250, false],
      [250, true],
    ])
  })

  it('serves the add-ons: settings store, updater with progress, version, emit', async () => {
    const bridge = createFakeBridge({
      update: { version: '1.1.0', currentVersion: '1.0.9', notes: 'Fixes', date: null },
    })
    setBridge(bridge)
    const store = await addons.loadStore('user-data.bin')
    await store.set('a', { n: 1 })
    await store.set('b', 'two')
    expect(await store.get('a')).toEqual({ n: 1 })
    expect(await store.delete('b')).toBe(true)
    expect(await store.entries()).toEqual([['a', { n: 1 }]])
    for (const bad of ['../etc/passwd', 'a/b', '..', '.hidden', 'a..b', '']) {
      await expect(addons.loadStore(bad)).rejects.toBe(
        `invalid store path \`${bad}\`: a store is a plain file name (no "/", no "..", no leading ".")`,
      )
    }
    const update = await addons.checkForUpdate()
    const progress: string[] = []
    await update?.downloadAndInstall((p) => progress.push(p.event))
    expect(progress).toEqual(['Started', 'Progress', 'Finished'])
    expect(await addons.getVersion()).toBe(__KOLVEX_VERSION__)
    const heard: unknown[] = []
    await listen('main-window:navigate', (payload) => heard.push(payload))
    await addons.emit('main-window:navigate', 'settings')
    expect(heard).toEqual(['settings'])
  })

  it('refuses add-on commands outside the capability with the ACL text', async () => {
    const bridge = createFakeBridge({ admittedAddons: ['plugin:app|version'] })
    setBridge(bridge)
    await expect(addons.minimizeWindow()).rejects.toBe('Command plugin:window|minimize not allowed by ACL')
  })
})

describe('the bridge over the web view', () => {
  function fakeWindow(reply: (message: { cmd: string; args: unknown }) => unknown) {
    const posted: { cmd: string; args: unknown }[] = []
    const win = {
      __KOLVEX_IPC__: {},
      webkit: {
        messageHandlers: {
          kolvexIpc: {
            postMessage: async (message: { cmd: string; args: unknown }) => {
              posted.push(message)
              return reply(message)
            },
          },
        },
      },
    } as unknown as Window
    return { win, posted }
  }

  it('posts {cmd, args} and reads both envelope forms', async () => {
    const { win, posted } = fakeWindow((m) =>
      m.cmd === 'has_config'
        ? { ok: true, value: true }
        : JSON.stringify({ ok: false, error: 'Command nope not found' }),
    )
    const bridge = createWebViewBridge(win)
    expect(await bridge.invoke('has_config', {})).toBe(true)
    await expect(bridge.invoke('nope' as never, {} as never)).rejects.toBe('Command nope not found')
    expect(posted[0]).toEqual({ cmd: 'has_config', args: {} })
  })

  it('serialises channels and routes dispatched events and channel messages', async () => {
    const { win, posted } = fakeWindow(() => ({ ok: true, value: null }))
    const bridge = createWebViewBridge(win)
    const got: unknown[] = []
    const channel = bridge.createChannel((m) => got.push(['channel', m]))
    await bridge.invoke('refresh_cache', { onEvent: channel, issueLimit: null })
    expect(posted[0]?.args).toEqual({ onEvent: `__CHANNEL__:${channel.id}`, issueLimit: null })
    await bridge.listen('config-changed', (p) => got.push(['event', p]))
    win.__KOLVEX_IPC__!.dispatchChannel!(channel.id, { synced: 1, done: true, error: null })
    win.__KOLVEX_IPC__!.dispatchEvent!('config-changed', null)
    win.__KOLVEX_IPC__!.dispatchEvent!('unheard', 1)
    bridge.releaseChannel(channel)
    win.__KOLVEX_IPC__!.dispatchChannel!(channel.id, { late: true })
    expect(got).toEqual([
      ['channel', { synced: 1, done: true, error: null }],
      ['event', null],
    ])
  })

  it('rejects every call outside the shell', async () => {
    const bridge = createWebViewBridge({} as Window)
    await expect(bridge.invoke('get_timer_state', {})).rejects.toBe(BRIDGE_UNAVAILABLE)
  })
})
