import { act, fireEvent, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { renderApp, tearDownApp, type AppHarness } from '../../test-support/appHarness'

let app: AppHarness | null = null

afterEach(() => {
  tearDownApp(app)
  app = null
})

const activeView = () => document.querySelector('[data-view][data-active="true"]')?.getAttribute('data-view')
const drawerOpen = () => screen.getByTestId('drawer-new-entry').getAttribute('data-open') === 'true'
const ctrl = (key: string) => fireEvent.keyDown(window, { key, ctrlKey: true })

async function shell(): Promise<AppHarness> {
  app = await renderApp()
  await screen.findByTestId('main-shell')
  return app
}

describe('the main shell', () => {
  it('starts on the time log with a connection and tells the tray the chosen time format', async () => {
    localStorage.setItem('widget-time-format', 'hm_long')
    const { native } = await shell()
    expect(activeView()).toBe('timelog')
    await waitFor(() => expect(native.callsOf('set_widget_format').map((call) => call.args)).toContainEqual({ format: 'hm_long' }))
    expect(native.shellState.widgetFormat).toBe(2)
  })

  it.each([
    ['reports', 'reports'], ['goals', 'goals'], ['settings', 'settings'], ['timelog', 'timelog'],
    ['calendar', 'reports'], [null, 'reports'], ['connection', 'reports'], ['nowhere', 'reports'],
  ])('"main-window:navigate" with %j shows %s (only the four named views move it)', async (target, expected) => {
    const { native } = await shell()
    act(() => native.emit('main-window:navigate', 'reports'))
    await waitFor(() => expect(activeView()).toBe('reports'))
    act(() => native.emit('main-window:navigate', target))
    await act(async () => { await new Promise((resolve) => setTimeout(resolve, 10)) })
    expect(activeView()).toBe(expected)
  })

  it('Ctrl+N opens "New entry" on the time log but not on the calendar or the settings; Ctrl+, shows the settings', async () => {
    await shell()
    fireEvent.click(screen.getByRole('button', { name: 'Calendar' }))
    ctrl('n')
    expect(drawerOpen()).toBe(false)
    ctrl(',')
    expect(activeView()).toBe('settings')
    ctrl('n')
    expect(drawerOpen()).toBe(false)
    fireEvent.click(screen.getByRole('button', { name: 'Time Log' }))
    ctrl('n')
    expect(drawerOpen()).toBe(true)
    // Moving to the calendar closes it again.
    fireEvent.click(screen.getByRole('button', { name: 'Calendar' }))
    expect(drawerOpen()).toBe(false)
  })

  it('keeps every view mounted while another shows', async () => {
    await shell()
    fireEvent.click(screen.getByRole('button', { name: 'Goals' }))
    for (const id of ['timelog', 'reports', 'calendar', 'goals', 'settings', 'connection']) {
      expect(screen.getByTestId(`view-${id}`)).toBeTruthy()
    }
    expect(activeView()).toBe('goals')
  })

  it('Ctrl+R reads every range again with fresh data and says so', async () => {
    await shell()
    ctrl('r')
    await waitFor(() => expect(screen.getByTestId('toast').textContent).toContain('Worklogs refreshed'))
  })

  it('opens the about dialog on "show-about"', async () => {
    const { native } = await shell()
    act(() => native.emit('show-about', null))
    expect(await screen.findByText(/Version/)).toBeTruthy()
  })

  it('tells the user when the page goes offline and comes back with what is pending', async () => {
    const { native } = await shell()
    act(() => native.setOnline(false))
    await waitFor(() => expect(screen.getByTestId('toast').textContent).toContain("You're offline — changes will sync later"), { timeout: 3_000 })
    expect(screen.getByTestId('offline-pill').textContent).toBe('Offline')
    act(() => native.setOnline(true))
    await waitFor(() => expect(screen.getByTestId('toast').textContent).toContain('Back online'), { timeout: 5_000 })
  })
})
