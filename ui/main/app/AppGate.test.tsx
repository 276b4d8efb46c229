import { configure, act, fireEvent, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { APP_EMAIL, APP_PASSWORD, renderApp, tearDownApp, type AppHarness } from '../../test-support/appHarness'
import { PATIENCE_MS } from '../../test-support/patience'

// The flows here go through several native and hosted calls and a step fade each; on a loaded
// machine that can take longer than the library's one second.
configure({ asyncUtilTimeout: 15_000 })

let app: AppHarness | null = null

afterEach(() => {
  tearDownApp(app)
  app = null
})

const railButton = (label: string) => screen.queryByRole('button', { name: label })

describe('the gate', () => {
  it('shows the first-run flow without a session, even with a stored Jira connection, and enters the app only when it completes', async () => {
    // The vault keeps the connection and the extension reports: the wizard goes from signing in
    // straight to indexing, then completes.
    app = await renderApp({
      signedIn: false,
      hosted: async (hosted, userId) => {
        await hosted.auth.signInWithPassword(APP_EMAIL, APP_PASSWORD)
        await hosted.procedures.upsertJiraCredentials(userId, {
          atlassian_url: 'https://acme.atlassian.net',
          email: APP_EMAIL,
          token: 'jira-token',
        })
        await hosted.auth.signOut()
      },
      beforeMount: async (bridge) => {
        bridge.native.reportVisibleTickets([], null)
      },
    })
    await screen.findByTestId('setup-wizard')
    expect(app.native.callsOf('enter_main_app')).toHaveLength(0)

    fireEvent.change(screen.getByLabelText(/Email/), { target: { value: APP_EMAIL } })
    fireEvent.change(screen.getByLabelText(/Password/), { target: { value: APP_PASSWORD } })
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }))
    await waitFor(() => expect(screen.getByTestId('setup-wizard').getAttribute('data-step')).toBe('indexing'))
    expect(app.native.callsOf('enter_main_app')).toHaveLength(0)
    await screen.findByTestId('main-shell', {}, { timeout: PATIENCE_MS })
    expect(railButton('Time Log')).toBeTruthy()
    await waitFor(() => expect(app!.native.callsOf('enter_main_app')).toHaveLength(1))
  }, 90_000)

  it('enters the main app once per signed-in run, under strict mode double effects', async () => {
    app = await renderApp()
    await screen.findByTestId('main-shell')
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50))
    })
    expect(app.native.callsOf('enter_main_app')).toHaveLength(1)
    // A connection change does not enter again.
    act(() => app!.native.emit('config-changed', null))
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20))
    })
    expect(app.native.callsOf('enter_main_app')).toHaveLength(1)
  })

  it('restores the connection the vault keeps when none is stored; "config-changed" switches the shell to connected', async () => {
    app = await renderApp({
      native: { config: null },
      hosted: (hosted, userId) =>
        hosted.procedures.upsertJiraCredentials(userId, {
          atlassian_url: 'https://acme.atlassian.net',
          email: APP_EMAIL,
          token: 'jira-token',
        }),
    })
    await screen.findByTestId('main-shell')
    await waitFor(() => expect(app!.native.callsOf('save_config')).toHaveLength(1))
    expect(app.native.callsOf('save_config')[0]?.args).toEqual({
      baseUrl: 'https://acme.atlassian.net',
      email: APP_EMAIL,
      apiToken: 'jira-token',
      hourlyRate: null,
      currency: null,
    })
    await waitFor(() => expect(railButton('Time Log')).toBeTruthy())
    expect(railButton('Connection Setup')).toBeNull()
  })

  it('opens the shell on the connection view when nothing is stored and the vault is empty', async () => {
    app = await renderApp({ native: { config: null } })
    await screen.findByTestId('main-shell')
    await waitFor(() => expect(app!.hosted.log).toContain('procedures.getJiraCredentials'))
    expect(railButton('Connection Setup')).toBeTruthy()
    expect(screen.getByTestId('view-connection').closest('[data-view]')?.getAttribute('data-active')).toBe('true')
    expect(app.native.callsOf('save_config')).toHaveLength(0)
  })

  it('treats a failing connection check as not connected', async () => {
    app = await renderApp()
    const invoke = app.bridge.invoke
    app.bridge.invoke = ((cmd, args) =>
      cmd === 'has_config' ? Promise.reject('store error') : invoke(cmd, args)) as typeof invoke
    act(() => app!.native.emit('config-changed', null))
    await waitFor(() => expect(railButton('Connection Setup')).toBeTruthy())
  })

  it('signs out through the guarded sign-out: forget_config once, then the splash, then the first-run flow', async () => {
    app = await renderApp()
    await screen.findByTestId('main-shell')
    let outcome = ''
    await act(async () => {
      outcome = (await app!.auth().performLogout()).outcome
    })
    expect(outcome).toBe('signed-out')
    await screen.findByTestId('setup-wizard')
    expect(app.native.callsOf('forget_config')).toHaveLength(1)
  })

  it('keeps the connection when the session is lost with work unsent', async () => {
    app = await renderApp()
    await screen.findByTestId('main-shell')
    // A worklog waits for Jira.
    await act(async () => {
      await app!.bridge.invoke('create_worklog', {
        issueId: '10001',
        startedAtMs: Date.UTC(2026, 2, 2, 9),
        durationSec: 600,
        comment: null,
      })
    })
    await act(async () => {
      app!.hosted.revokeSessions()
      // The service tells the page at its next session read.
      await app!.hosted.auth.getSession()
    })
    await screen.findByTestId('setup-wizard')
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50))
    })
    expect(app.native.callsOf('forget_config')).toHaveLength(0)
  })
})
