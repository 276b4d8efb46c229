import { act, fireEvent, screen, waitFor, within } from '@testing-library/react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { renderApp, tearDownApp, type AppHarness } from '../../test-support/appHarness'
import { TRANSITION_SETTLE_MS } from '../toolkit/PageTransition'
import { PATIENCE_MS } from '../../test-support/patience'

let app: AppHarness | null = null

// The shell loads the view's code when it starts; loading it here first keeps that cost (seconds on a
// busy machine) out of the tests' own waits.
beforeAll(async () => {
  await import('./SettingsPage')
})

afterEach(() => {
  vi.useRealTimers()
  tearDownApp(app)
  app = null
})

const pane = (id: string) => document.querySelector(`[data-settings-section="${id}"]`) as HTMLElement
const shownSection = () =>
  document.querySelector('[data-settings-section][data-active="true"]')?.getAttribute('data-settings-section')
const sectionList = () => within(screen.getByRole('navigation', { name: 'Settings sections' }))

async function openSettings(): Promise<void> {
  app = await renderApp()
  await screen.findByTestId('main-shell')
  fireEvent.keyDown(window, { key: ',', ctrlKey: true })
  // The view's code is loaded when the shell starts; on a busy machine that can take seconds.
  await screen.findByTestId('view-settings', {}, { timeout: PATIENCE_MS })
}

describe('the settings page', () => {
  it('lists the eight sections in order and mounts them all, Profile shown first', async () => {
    await openSettings()
    expect(
      sectionList()
        .getAllByRole('button')
        .map((button) => button.textContent),
    ).toEqual(['Profile', 'General', 'Reporting', 'Goals', 'Appearance', 'Extensions', 'Updates', 'Connection Setup'])
    const ids = [...document.querySelectorAll('[data-settings-section]')].map((element) =>
      element.getAttribute('data-settings-section'),
    )
    expect(ids).toEqual(['profile', 'general', 'reporting', 'goals', 'theme', 'extensions', 'updates', 'jira'])
    for (const id of ids) expect(pane(id!).childElementCount).toBe(1)
    expect(shownSection()).toBe('profile')
    await waitFor(() => expect(pane('jira').querySelector('[data-testid="connections-page"]')).not.toBeNull())
    expect(sectionList().getByRole('button', { name: 'Profile' }).getAttribute('aria-current')).toBe('page')
    // The hidden ones are out of view and out of the accessibility tree.
    expect(pane('updates').getAttribute('aria-hidden')).toBe('true')
    expect(pane('updates').style.visibility).toBe('hidden')
  })

  it('Profile to Updates moves down the list (the new pane rises from below), back moves up; both settle', async () => {
    await openSettings()
    vi.useFakeTimers()
    fireEvent.click(sectionList().getByRole('button', { name: 'Updates' }))
    expect(shownSection()).toBe('updates')
    expect(pane('updates').getAttribute('data-direction')).toBe('down')
    expect(pane('updates').style.animation).toContain('kv-page-in-up')
    expect(pane('updates').style.animation).toContain('240ms')
    // The leaving pane stays visible, moving up, until the change settles.
    expect(pane('profile').style.visibility).not.toBe('hidden')
    expect(pane('profile').style.animation).toContain('kv-page-out-up')
    act(() => {
      vi.advanceTimersByTime(TRANSITION_SETTLE_MS)
    })
    expect(pane('profile').style.visibility).toBe('hidden')
    expect(pane('updates').style.animation).toBe('')

    fireEvent.click(sectionList().getByRole('button', { name: 'Profile' }))
    expect(pane('profile').getAttribute('data-direction')).toBe('up')
    expect(pane('profile').style.animation).toContain('kv-page-in-down')
    expect(pane('updates').style.animation).toContain('kv-page-out-down')
  })
})
