// No ticketless time is lost: a ticketless stop in the tracker, and a stop anywhere else that the
// native side kept among the unclaimed drafts, becomes exactly one hosted draft (or a queued one),
// and is claimed only after that.
import { act, fireEvent, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { HostedServiceError } from '../../shared/hosted/port'
import { flushDraftQueue, readDraftQueue } from '../../shared/offline/draftQueue'
import { renderApp, tearDownApp, type AppHarness } from '../../test-support/appHarness'
import type { FakeBridge } from '../../test-support/fakeBridge'

let app: AppHarness | null = null

afterEach(() => {
  tearDownApp(app)
  app = null
})

/** A ticketless timer on the native side that started `seconds` ago, with a note. */
async function ticketless(bridge: FakeBridge, seconds: number, comment: string | null = 'notes'): Promise<number> {
  const startedAtMs = Date.now() - seconds * 1000
  await bridge.invoke('start_timer', { issueKey: null, issueId: null, startedAtMs, comment })
  return startedAtMs
}

const drafts = () => app!.hosted.tableRows('draft_worklogs')
const toastText = () => screen.queryByTestId('toast')?.textContent ?? ''

async function stopInTracker(): Promise<void> {
  const button = await screen.findByRole('button', { name: /Stop/ })
  fireEvent.click(button)
}

describe('a ticketless stop in the tracker', () => {
  it('under a minute keeps nothing and says nothing', async () => {
    app = await renderApp()
    // It stops well under a minute, whatever the time the page takes to show the button.
    await ticketless(app.bridge, 20)
    await stopInTracker()
    await waitFor(() => expect(app!.native.callsOf('stop_timer')).toHaveLength(1))
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 50))
    })
    expect(drafts()).toEqual([])
    expect(toastText()).not.toContain('Draft')
    expect(app.native.unclaimedDrafts).toEqual([])
  })

  it('of a minute stores one hosted draft, says "Draft saved", writes the mirror and claims the kept run', async () => {
    app = await renderApp()
    const started = await ticketless(app.bridge, 60)
    await stopInTracker()
    await waitFor(() => expect(toastText()).toContain('Draft saved'))
    const savedBy = Date.now()
    await waitFor(() => expect(app!.native.unclaimedDrafts).toEqual([]))
    expect(drafts()).toEqual([
      expect.objectContaining({ comment: 'notes', started_at: new Date(started).toISOString() }),
    ])
    // A minute, and the moments the page took to show the button: never more than had passed when it said so.
    expect(drafts()[0]!.duration_sec).toBeGreaterThanOrEqual(60)
    expect(drafts()[0]!.duration_sec).toBeLessThanOrEqual(Math.ceil((savedBy - started) / 1000))
    expect(app.native.callsOf('claim_unclaimed_draft').map((call) => call.args)).toEqual([{ id: 1 }])
    await waitFor(() =>
      expect(app!.hosted.tableRows('active_timer')).toEqual([expect.objectContaining({ is_running: false })]),
    )
  })

  it('while the service cannot be reached queues it ("Draft saved offline"), claims it, and the replay inserts it once', async () => {
    app = await renderApp()
    await ticketless(app.bridge, 120)
    await screen.findByRole('button', { name: /Stop/ })
    app.hosted.offline = true
    await stopInTracker()
    await waitFor(() => expect(toastText()).toContain('Draft saved offline'))
    await waitFor(() => expect(app!.native.unclaimedDrafts).toEqual([]))
    expect(readDraftQueue()).toEqual([expect.objectContaining({ kind: 'create', comment: 'notes', sent: true })])
    expect(drafts()).toEqual([])
    app.hosted.offline = false
    await act(async () => {
      await flushDraftQueue()
    })
    expect(drafts()).toHaveLength(1)
    expect(readDraftQueue()).toEqual([])
  })

  it('refused by the service shows the danger text and still keeps it queued', async () => {
    app = await renderApp()
    await ticketless(app.bridge, 150)
    await screen.findByRole('button', { name: /Stop/ })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    app.hosted.failNext(
      'drafts.insert',
      new HostedServiceError('permission denied for table draft_worklogs', '42501', 403),
    )
    await stopInTracker()
    await waitFor(() =>
      expect(toastText()).toContain("Couldn't save 2m draft — permission denied for table draft_worklogs"),
    )
    expect(screen.getByTestId('toast').getAttribute('data-colour')).toBe('danger')
    expect(readDraftQueue()).toEqual([expect.objectContaining({ kind: 'create', comment: 'notes' })])
    await waitFor(() => expect(app!.native.unclaimedDrafts).toEqual([]))
    warn.mockRestore()
  })
})

describe('runs kept by stops elsewhere', () => {
  it('are drained at mount into one hosted draft each', async () => {
    app = await renderApp({
      // Stopped before the page started (the tray, the exit): nobody has claimed them.
      beforeMount: async (bridge) => {
        await ticketless(bridge, 300, 'tray stop')
        await bridge.invoke('stop_timer', {})
        await ticketless(bridge, 61, null)
        await bridge.invoke('quit_app', {})
      },
    })
    await waitFor(() => expect(app!.native.unclaimedDrafts).toEqual([]))
    expect(drafts().map((row) => [row.duration_sec, row.comment])).toEqual(
      expect.arrayContaining([
        [300, 'tray stop'],
        [61, null],
      ]),
    )
    expect(drafts()).toHaveLength(2)
  })

  it('are drained when a stop elsewhere announces one ("unclaimed-drafts-changed")', async () => {
    app = await renderApp()
    await screen.findByTestId('main-shell')
    await ticketless(app.bridge, 90, null)
    // The popover's or the tray's stop: the page hears only the event.
    await act(async () => {
      await app!.bridge.invoke('stop_timer', {})
    })
    await waitFor(() => expect(app!.native.unclaimedDrafts).toEqual([]))
    expect(drafts()).toEqual([expect.objectContaining({ duration_sec: 90, comment: null })])
  })

  it('a run stored by an earlier page life that never claimed it is claimed without a second insert', async () => {
    const started = Date.now() - 200_000
    app = await renderApp({
      // The earlier page inserted the draft, then stopped before its claim.
      hosted: async (hosted, userId) => {
        await hosted.tables.drafts.insert(userId, {
          started_at: new Date(started).toISOString(),
          duration_sec: 200,
          comment: 'notes',
        })
      },
      beforeMount: async (bridge) => {
        await bridge.invoke('start_timer', { issueKey: null, issueId: null, startedAtMs: started, comment: 'notes' })
        await bridge.invoke('stop_timer', {})
      },
    })
    expect(app.native.calls.some((call) => call.cmd === 'stop_timer')).toBe(true)
    await waitFor(() => expect(app!.native.unclaimedDrafts).toEqual([]))
    expect(drafts()).toHaveLength(1)
    expect(app.hosted.log.filter((op) => op === 'drafts.insert')).toHaveLength(1)
    expect(readDraftQueue()).toEqual([])
  })

  it('a start over a ticketless timer (the popover, a remote run) keeps its run', async () => {
    app = await renderApp({ native: { issues: [{ issueKey: 'ABC-1', issueId: '10001', summary: 'One' }] } })
    await screen.findByTestId('main-shell')
    await ticketless(app.bridge, 100)
    await act(async () => {
      await app!.bridge.invoke('start_timer', { issueKey: 'ABC-1', issueId: '10001', startedAtMs: null, comment: null })
    })
    await waitFor(() => expect(app!.native.unclaimedDrafts).toEqual([]))
    expect(drafts()).toEqual([expect.objectContaining({ duration_sec: 100 })])
  })
})
