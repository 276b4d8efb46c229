// The extension cards under fake timers over the fake native side: the heartbeat's freshness, the
// 10 s checks, the listing links, and the checks ending with the cards.
import { act, fireEvent, screen, within } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setBridge } from '../../../shared/bridge'
import {
  CHROME_STORE_URL,
  EXTENSION_FRESH_MS,
  FIREFOX_STORE_URL,
  isHeartbeatFresh,
} from '../../../shared/extension/browserExtension'
import { createFakeBridge, type FakeBridge } from '../../../test-support/fakeBridge'
import { renderWithProviders } from '../../../test-support/render'
import { ExtensionsSection } from './ExtensionsSection'

const NOW = new Date(2026, 2, 16, 10).getTime()
let bridge: FakeBridge
let heartbeat = 0

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  heartbeat = 0
  bridge = createFakeBridge({ now: () => Date.now() })
  const invoke = bridge.invoke.bind(bridge)
  vi.spyOn(bridge, 'invoke').mockImplementation(((cmd: string, args: never) =>
    cmd === 'get_extension_last_heartbeat' ? Promise.resolve(heartbeat) : invoke(cmd as never, args)) as never)
  setBridge(bridge)
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  setBridge(null)
})

async function pass(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })
}

const card = (id: string) => screen.getByTestId(`extension-card-${id}`)
const badges = () =>
  ['chrome', 'firefox'].map((id) => ({
    installed: within(card(id)).queryByText('Installed') !== null,
    download: within(card(id)).queryByText('Download extension →') !== null,
    state: card(id).dataset.alive,
  }))
const heartbeatReads = () =>
  vi.mocked(bridge.invoke).mock.calls.filter(([cmd]) => cmd === 'get_extension_last_heartbeat').length

describe('extension freshness', () => {
  it.each([
    [0, NOW, false],
    [NOW - 34_000, NOW, true],
    [NOW - (EXTENSION_FRESH_MS - 1), NOW, true],
    [NOW - EXTENSION_FRESH_MS, NOW, false],
    [NOW - 36_000, NOW, false],
  ])('a heartbeat at %i is fresh at %i: %s', (last, now, fresh) => {
    expect(isHeartbeatFresh(last, now)).toBe(fresh)
  })

  it('a report 34 s ago shows "Installed" on both cards; at 36 s both lose it at their next check', async () => {
    heartbeat = NOW - 34_000
    renderWithProviders(<ExtensionsSection />)
    expect(badges().map((b) => b.state)).toEqual(['unknown', 'unknown'])
    expect(within(card('chrome')).getByText('Checking…')).toBeTruthy()
    await pass(0)
    expect(badges()).toEqual([
      { installed: true, download: false, state: 'true' },
      { installed: true, download: false, state: 'true' },
    ])
    // Two seconds later the report is 36 s old, but nothing is read until the next check.
    await pass(2_000)
    expect(badges().every((b) => b.installed)).toBe(true)
    await pass(8_000)
    expect(badges()).toEqual([
      { installed: false, download: true, state: 'false' },
      { installed: false, download: true, state: 'false' },
    ])
  })

  it('each card checks at mount and every 10 s; a failed read counts as not installed', async () => {
    renderWithProviders(<ExtensionsSection />)
    await pass(0)
    expect(heartbeatReads()).toBe(2)
    await pass(30_000)
    expect(heartbeatReads()).toBe(8)
    heartbeat = Date.now() - 1_000
    await pass(10_000)
    expect(badges().every((b) => b.installed)).toBe(true)
    vi.mocked(bridge.invoke).mockImplementation((() => Promise.reject('bridge gone')) as never)
    await pass(10_000)
    expect(badges().every((b) => !b.installed && b.download)).toBe(true)
  })

  it('the checks stop when the cards unmount', async () => {
    const view = renderWithProviders(<ExtensionsSection />)
    await pass(0)
    view.unmount()
    await pass(30_000)
    expect(heartbeatReads()).toBe(2)
  })

  it('"Download extension →" opens each browser\'s listing', async () => {
    renderWithProviders(<ExtensionsSection />)
    await pass(0)
    fireEvent.click(within(card('chrome')).getByText('Download extension →'))
    fireEvent.click(within(card('firefox')).getByText('Download extension →'))
    await pass(0)
    expect(bridge.native.callsOf('open_url').map((call) => call.args)).toEqual([
      { url: CHROME_STORE_URL },
      { url: FIREFOX_STORE_URL },
    ])
  })
})
