import { act, fireEvent, screen, waitFor, within } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { renderApp, tearDownApp, type AppHarness } from '../../test-support/appHarness'
import { PATIENCE_MS } from '../../test-support/patience'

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
    await waitFor(() =>
      expect(native.callsOf('set_widget_format').map((call) => call.args)).toContainEqual({ format: 'hm_long' }),
    )
    expect(native.shellState.widgetFormat).toBe(2)
  })

  it.each([
    ['reports', 'reports'],
    ['goals', 'goals'],
    ['settings', 'settings'],
    ['timelog', 'timelog'],
    ['calendar', 'reports'],
    [null, 'reports'],
    ['connection', 'reports'],
    ['nowhere', 'reports'],
  ])('"main-window:navigate" with %j shows %s (only the four named views move it)', async (target, expected) => {
    const { native } = await shell()
    act(() => native.emit('main-window:navigate', 'reports'))
    await waitFor(() => expect(activeView()).toBe('reports'))
    act(() => native.emit('main-window:navigate', target))
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 10))
    })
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

  it('"New entry" opened long after the shell loaded starts at the minute it opens, with the ticket field focused; Escape closes it', async () => {
    vi.useFakeTimers({ toFake: ['Date'], now: new Date(2026, 2, 16, 11, 37, 20) })
    try {
      await shell()
      const form = () => within(screen.getByTestId('drawer-new-entry'))
      const value = (label: string) => (form().getByLabelText(label) as HTMLInputElement).value
      vi.setSystemTime(new Date(2026, 2, 16, 11, 43, 5))
      ctrl('n')
      await waitFor(() => expect(value('Start time')).toBe('11:43'))
      expect(value('End time')).toBe('11:43')
      expect(value('Date')).toBe('16/03/2026')
      await waitFor(() => expect(document.activeElement).toBe(form().getByTestId('ticket-input')))
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' })
      expect(drawerOpen()).toBe(false)
      // Opened again the next morning.
      vi.setSystemTime(new Date(2026, 2, 17, 8, 5))
      ctrl('n')
      await waitFor(() => expect(value('Start time')).toBe('08:05'))
      expect(value('Date')).toBe('17/03/2026')
    } finally {
      vi.useRealTimers()
    }
  })

  it('moves from the connection view to the time log once a connection is saved', async () => {
    app = await renderApp({ native: { config: null } })
    await screen.findByTestId('main-shell')
    await waitFor(() => expect(activeView()).toBe('connection'))
    await act(async () => {
      await app!.bridge.invoke('save_config', {
        baseUrl: 'https://acme.atlassian.net',
        email: 'a@example.com',
        apiToken: 't',
        hourlyRate: null,
        currency: null,
      })
    })
    await waitFor(() => expect(activeView()).toBe('timelog'))
    expect(screen.getByRole('button', { name: 'Time Log' })).toBeTruthy()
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

  it('Ctrl+I and the window event "trigger-reindex" each start a re-index', async () => {
    const { native } = await shell()
    const runs = () => native.callsOf('refresh_cache').length
    // A re-index the shell may start at mount has ended before the count is taken.
    await waitFor(() => expect(screen.getByTestId('sync-ring').getAttribute('data-state')).not.toBe('syncing'))
    const before = runs()
    ctrl('i')
    await waitFor(() => expect(runs()).toBe(before + 1))
    await waitFor(() => expect(screen.getByTestId('sync-ring').getAttribute('data-state')).not.toBe('syncing'))
    act(() => {
      window.dispatchEvent(new Event('trigger-reindex'))
    })
    await waitFor(() => expect(runs()).toBe(before + 2))
  })

  it('opens the about dialog on "show-about", with the credit the holiday data\'s licence asks for', async () => {
    const { native } = await shell()
    act(() => native.emit('show-about', null))
    expect(await screen.findByText(/Version/)).toBeTruthy()
    expect(screen.getByTestId('holiday-credit').textContent).toBe(
      'Public holidays from date-holidays, data licensed under CC BY-SA 4.0',
    )
    fireEvent.click(screen.getByRole('button', { name: 'CC BY-SA 4.0' }))
    await waitFor(() =>
      expect(native.callsOf('open_url').map((call) => call.args)).toContainEqual({
        url: 'https://creativecommons.org/licenses/by-sa/4.0/',
      }),
    )
  })

  it('tells the user when the page goes offline and comes back with what is pending', async () => {
    const { native } = await shell()
    act(() => native.setOnline(false))
    await waitFor(
      () => expect(screen.getByTestId('toast').textContent).toContain("You're offline — changes will sync later"),
      { timeout: PATIENCE_MS },
    )
    expect(screen.getByTestId('offline-pill').textContent).toBe('Offline')
    act(() => native.setOnline(true))
    await waitFor(() => expect(screen.getByTestId('toast').textContent).toContain('Back online'), {
      timeout: PATIENCE_MS,
    })
  })
})

describe('the shell and the hosted service', () => {
  it('keeps the drafts, favourites and timer channels of the user open; a drafts change makes the list stale', async () => {
    const { hosted, userId, cache } = await shell()
    await waitFor(() =>
      expect(hosted.openChannels()).toEqual(
        expect.arrayContaining([`drafts-${userId}`, `favorites-${userId}`, `timer-${userId}`]),
      ),
    )
    cache.setQueryData(['draft-worklogs'], [])
    await act(async () => {
      await hosted.tables.drafts.insert(userId, { started_at: '2026-03-02T09:00:00Z', duration_sec: 60, comment: null })
    })
    // Stale, or, since the reports screen shows the drafts, already read again with the new row.
    await waitFor(() => {
      const stale = cache.getQueryState(['draft-worklogs'])?.isInvalidated === true
      const rows = cache.getQueryData<unknown[]>(['draft-worklogs'])
      expect(stale || rows?.length === 1).toBe(true)
    })
  })

  it('a stopped row read at mount ends the run it shows without saving; read again when the channel is back, it leaves a later run alone', async () => {
    const firstStart = Date.now() - 300_000
    app = await renderApp({
      beforeMount: async (bridge) => {
        await bridge.invoke('start_timer', { issueKey: null, issueId: null, startedAtMs: firstStart, comment: null })
      },
      hosted: async (hosted, userId) => {
        await hosted.tables.activeTimer.upsert({
          id: userId,
          is_running: false,
          start_time: new Date(firstStart).toISOString(),
          updated_at: new Date().toISOString(),
        })
      },
    })
    await screen.findByTestId('main-shell')
    await waitFor(() => expect(app!.native.callsOf('stop_timer_no_save')).toHaveLength(1))
    expect(app.native.unclaimedDrafts).toEqual([])

    // A timer started here again (in the popover: the row does not show it); the channel drops and
    // comes back: the row, read again, still shows the earlier run stopped, which is not this one.
    const secondStart = Date.now() - 1_000
    await act(async () => {
      await app!.bridge.invoke('start_timer', {
        issueKey: null,
        issueId: null,
        startedAtMs: secondStart,
        comment: null,
      })
    })
    await act(async () => {
      await app!.cache.invalidateQueries({ queryKey: ['timer-state'] })
    })
    const reads = vi.spyOn(app.hosted.tables.activeTimer, 'get')
    act(() => app!.hosted.dropChannels())
    await waitFor(() => expect(reads).toHaveBeenCalled())
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50))
    })
    expect(app.native.callsOf('stop_timer_no_save')).toHaveLength(1)

    reads.mockRestore()

    // A machine that followed this run stops it: the row shows it stopped, and it ends here unsaved.
    await act(async () => {
      await app!.hosted.tables.activeTimer.upsert({
        id: app!.userId,
        is_running: false,
        start_time: new Date(secondStart).toISOString(),
        updated_at: new Date().toISOString(),
      })
    })
    act(() => app!.hosted.dropChannels())
    await waitFor(() => expect(app!.native.callsOf('stop_timer_no_save')).toHaveLength(2))
  })
})
