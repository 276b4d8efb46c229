// The updates section over the fake native side: the version, the stored preference and its
// switch, and the manual check and install with their texts and toasts.
import { act, fireEvent, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setBridge } from '../../../shared/bridge'
import type { UpdateInfo } from '../../../shared/bridge/addons'
import { createFakeBridge, type FakeBridge } from '../../../test-support/fakeBridge'
import { renderWithProviders } from '../../../test-support/render'
import { onWindowEvent } from '../../../shared/windowEvents'
import { UpdatesSection } from './UpdatesSection'

const UPDATE: UpdateInfo = { version: '9.1.0', currentVersion: __KOLVEX_VERSION__, date: null, notes: 'Faster start' }
let bridge: FakeBridge

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  vi.restoreAllMocks()
  setBridge(null)
})

function mount(update: UpdateInfo | null = null, failing: string[] = []) {
  bridge = createFakeBridge({ update })
  const invokeAddon = bridge.invokeAddon.bind(bridge)
  vi.spyOn(bridge, 'invokeAddon').mockImplementation(((cmd: string, args: never) =>
    failing.includes(cmd) ? Promise.reject(`${cmd} failed`) : invokeAddon(cmd as never, args)) as never)
  setBridge(bridge)
  renderWithProviders(<UpdatesSection />)
}

const checkButton = () => screen.getByRole('button', { name: 'Check for updates now' })
const status = () => screen.queryByTestId('update-status')?.textContent ?? ''
const autoSwitch = () => screen.getByRole('switch', { name: 'Automatically check for updates' }) as HTMLInputElement

describe('version and preference', () => {
  it('shows "v" and the version once read, "…" until then', async () => {
    mount()
    expect(screen.getByTestId('current-version').textContent).toBe('…')
    await waitFor(() => expect(screen.getByTestId('current-version').textContent).toBe(`v${__KOLVEX_VERSION__}`))
  })

  it('a failed version read leaves "…"', async () => {
    mount(null, ['plugin:app|version'])
    await waitFor(() => expect(console.warn).toHaveBeenCalled())
    expect(screen.getByTestId('current-version').textContent).toBe('…')
  })

  it.each<[string | null, boolean]>([
    ['false', false],
    ['true', true],
    ['no', true],
    ['', true],
    [null, true],
  ])('stored %j shows the switch %s', (stored, on) => {
    if (stored !== null) window.localStorage.setItem('auto-check-updates', stored)
    mount()
    expect(autoSwitch().checked).toBe(on)
  })

  it('switching stores the preference and announces it to the shell', () => {
    mount()
    const heard: unknown[] = []
    const stopListening = onWindowEvent('auto-check-updates-changed', (on) => heard.push(on))
    fireEvent.click(autoSwitch())
    expect(window.localStorage.getItem('auto-check-updates')).toBe('false')
    expect(autoSwitch().checked).toBe(false)
    fireEvent.click(autoSwitch())
    expect(window.localStorage.getItem('auto-check-updates')).toBe('true')
    stopListening()
    expect(heard).toEqual([false, true])
  })
})

describe('manual check and install', () => {
  it.each<[string, UpdateInfo | null, string[], string, string | null]>([
    ['an update', UPDATE, [], 'Update available: v9.1.0', null],
    ['none', null, [], "You're on the latest version.", null],
    ['a failure', null, ['plugin:updater|check'], "Couldn't reach the update server.", 'Update check failed'],
  ])('a check that finds %s says so', async (_what, update, failing, text, toast) => {
    mount(update, failing)
    fireEvent.click(checkButton())
    await waitFor(() => expect(status()).toBe(text))
    expect(checkButton().hasAttribute('disabled')).toBe(false)
    expect(screen.queryByRole('button', { name: /^Install v/ }) !== null).toBe(update !== null)
    if (toast) {
      expect(screen.getByText(toast)).toBeTruthy()
      expect(console.warn).toHaveBeenCalledWith('[updater] check failed:', 'plugin:updater|check failed')
    }
  })

  it('installs the update found and restarts through the process add-on', async () => {
    mount(UPDATE)
    fireEvent.click(checkButton())
    const install = await screen.findByRole('button', { name: 'Install v9.1.0 & restart' })
    fireEvent.click(install)
    expect(screen.getByText('Downloading update…')).toBeTruthy()
    await waitFor(() => expect(bridge.native.shellLog.map((e) => e.what)).toEqual(['update-installed', 'restart']))
  })

  it('a failed install says so, restarts nothing, and leaves both buttons usable', async () => {
    mount(UPDATE, ['plugin:updater|download_and_install'])
    fireEvent.click(checkButton())
    fireEvent.click(await screen.findByRole('button', { name: 'Install v9.1.0 & restart' }))
    await waitFor(() => expect(screen.getByText('Update failed')).toBeTruthy())
    expect(console.warn).toHaveBeenCalledWith('[updater] install failed:', 'plugin:updater|download_and_install failed')
    expect(bridge.native.shellLog).toEqual([])
    await act(async () => {})
    expect(checkButton().hasAttribute('disabled')).toBe(false)
    expect(screen.getByRole('button', { name: 'Install v9.1.0 & restart' }).hasAttribute('disabled')).toBe(false)
  })
})
