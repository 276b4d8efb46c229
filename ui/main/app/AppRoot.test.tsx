import { QueryClient, QueryClientProvider } from '@tanstack/react-query'
import { act, render, screen, waitFor } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, describe, expect, it } from 'vitest'
import { setBridge } from '../../shared/bridge'
import { setHosted, unavailableHosted } from '../../shared/hosted/service'
import { createFakeBridge } from '../../test-support/fakeBridge'
import { AppRoot } from './AppRoot'

afterEach(() => {
  setBridge(null)
  setHosted(null)
})

function primary(): string {
  return getComputedStyle(document.documentElement).getPropertyValue('--kv-primary-500').trim()
}

function withCache(children: ReactNode) {
  return <QueryClientProvider client={new QueryClient()}>{children}</QueryClientProvider>
}

describe('AppRoot', () => {
  it('sets the icon once from the stored palette and mode, even under strict mode', async () => {
    const bridge = createFakeBridge()
    setBridge(bridge)
    setHosted(unavailableHosted())
    localStorage.setItem('color-palette', 'halloween')
    localStorage.setItem('kolvex-color-scheme', 'light')
    render(withCache(<AppRoot />))
    await waitFor(() => expect(bridge.native.callsOf('set_app_icon')).toHaveLength(1))
    expect(bridge.native.callsOf('set_app_icon')[0]?.args).toEqual({ palette: 'halloween', dark: false, mode: 'light' })
    expect(screen.getByTestId('splash')).toBeTruthy()
  })

  it('follows "palette-change" and non-empty "storage" changes of the palette, not the icon', async () => {
    const bridge = createFakeBridge()
    setBridge(bridge)
    setHosted(unavailableHosted())
    localStorage.setItem('kolvex-color-scheme', 'light')
    render(withCache(<AppRoot />))
    await waitFor(() => expect(primary()).toBe('#c0c000'))
    act(() => {
      window.dispatchEvent(new CustomEvent('palette-change', { detail: 'love' }))
    })
    await waitFor(() => expect(primary()).toBe('#c2185b'))
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'color-palette', newValue: '' }))
    })
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'other', newValue: 'czech' }))
    })
    expect(primary()).toBe('#c2185b')
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'color-palette', newValue: 'czech' }))
    })
    await waitFor(() => expect(primary()).toBe('#11457e'))
    expect(bridge.native.callsOf('set_app_icon')).toHaveLength(1)
  })

  it('still renders when the icon call fails', async () => {
    const bridge = createFakeBridge({ admittedAddons: [] })
    setBridge({ ...bridge, invoke: () => Promise.reject('Command set_app_icon not allowed by ACL') })
    setHosted(unavailableHosted())
    render(withCache(<AppRoot />))
    expect(screen.getByTestId('splash')).toBeTruthy()
  })

  it('leads a page without a session from the splash to the first-run flow', async () => {
    setBridge(createFakeBridge())
    setHosted(unavailableHosted())
    render(withCache(<AppRoot />))
    expect(screen.getByTestId('splash')).toBeTruthy()
    await screen.findByTestId('setup-wizard')
  })
})
