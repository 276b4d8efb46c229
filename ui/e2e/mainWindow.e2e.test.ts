// The main window in Chromium against the native core (kolvex-test-host, with the fake Jira site,
// when it is built; else the TypeScript model) and the fake hosted service on the wire: a password
// sign-in reaches the shell, and no ticketless time is lost: a ticketless timer stopped in the
// tracker becomes one hosted draft, is queued while the service is away and inserted once when it is
// back, and a ticketless timer stopped at the exit becomes a hosted draft at the next start.
import type { Page } from 'playwright-core'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startFakeHosted, type FakeHosted } from '../tools/fake-hosted/server.mjs'
import { backendAt, type NativeBackend } from './backend'
import { fakeJiraExecutable, startFakeJira, type FakeJira } from './fakeJira'
import { closeBrowser, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'
import { signInThroughWizard } from './firstRun'

const TEST_HOST = process.env.KOLVEX_TEST_HOST
const EMAIL = 'ada@example.com'
const PASSWORD = 'secret-1'
const READY = '[data-testid="splash"], [data-testid="setup-wizard"], [data-testid="main-shell"]'
const JIRA_SEED = {
  users: [{ accountId: 'acc-ada', displayName: 'Ada Example', emailAddress: EMAIL, apiToken: 'jira-secret' }],
  issues: [
    {
      id: '10001',
      key: 'KOL-1',
      updatedMs: 1714987800000,
      fields: {
        summary: 'Fix the login page',
        status: { statusCategory: { key: 'indeterminate' } },
        issuetype: { name: 'Task' },
      },
    },
  ],
}

let pages: TestPages | null = null
let fake: FakeHosted | null = null
let jira: FakeJira | null = null
let harness: Harness | null = null
const homes: string[] = []

/** A native side of its own: the test host in a home folder (kept across a restart), or the model. */
const nativeAt = (home: string): NativeBackend => backendAt(home)

function newHome(): string {
  const home = mkdtempSync(join(tmpdir(), 'kolvex-main-e2e-'))
  homes.push(home)
  return home
}

afterEach(async () => {
  const crashes = (harness?.pageErrors ?? []).filter((error) => !error.includes(' console: '))
  const violations = (harness?.log ?? []).filter((entry) => entry.kind === 'csp')
  await harness?.close()
  harness = null
  await fake?.close()
  fake = null
  await jira?.close()
  jira = null
  for (const home of homes.splice(0)) rmSync(home, { recursive: true, force: true })
  expect(crashes).toEqual([])
  expect(violations).toEqual([])
})

afterAll(async () => {
  await pages?.close()
  await closeBrowser()
})

async function services(): Promise<void> {
  jira = TEST_HOST ? await startFakeJira(fakeJiraExecutable(TEST_HOST), JIRA_SEED) : null
  fake = await startFakeHosted({ quiet: true })
  const { id } = fake.addUser({ email: EMAIL, password: PASSWORD })
  // The Jira connection kept in the account's vault: the sign-in restores it on this machine.
  fake.seed({
    credentials: {
      [id]: { atlassian_url: jira?.origin ?? 'https://acme.atlassian.net', email: EMAIL, token: 'jira-secret' },
    },
  })
}

async function openMain(h: Harness): Promise<Page> {
  const address = `${pages!.url('main.html')}?hosted=${encodeURIComponent(fake!.url)}&key=${fake!.anonKey}`
  return h.open(address, READY)
}

async function signIn(page: Page): Promise<void> {
  await signInThroughWizard(page, EMAIL, PASSWORD)
  await page.waitForSelector('[data-testid="main-shell"]')
  // The connection from the vault: the rail shows the views, not the connection set-up.
  await page.getByRole('button', { name: 'Time Log' }).waitFor()
}

const hostedDrafts = () => fake!.rows.get('draft_worklogs') ?? []

/** Starts a ticketless timer in the tracker at a typed start two minutes ago. */
async function startTicketlessTwoMinutesAgo(page: Page): Promise<void> {
  const start = new Date(Date.now() - 2 * 60_000)
  const text = `${String(start.getHours()).padStart(2, '0')}:${String(start.getMinutes()).padStart(2, '0')}`
  // The tracker's own field (the add-entry drawer, mounted while closed, has a start time of its own).
  const field = page.getByRole('textbox', { name: 'Start time' })
  await field.fill(text)
  await field.blur()
  await page.getByTestId('tracker-action').click()
  await page.getByRole('button', { name: /Stop/ }).waitFor()
}

describe('the main window', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['main.html'])
  })

  it('signs in with a password, reaches the shell, and a ticketless stop of two minutes makes one hosted draft', async () => {
    await services()
    harness = await createHarness({ backend: nativeAt(newHome()), site: pages!, colorScheme: 'light' })
    const page = await openMain(harness)
    await signIn(page)
    expect(harness.callsOf('enter_main_app')).toHaveLength(1)
    await harness.screenshot(page, 'main-shell-light')

    await startTicketlessTwoMinutesAgo(page)
    await page.getByTestId('elapsed').waitFor()
    await harness.screenshot(page, 'main-shell-running-light')
    await page.getByRole('button', { name: /Stop/ }).click()
    await page.getByText('Draft saved').waitFor()
    await expect.poll(() => hostedDrafts().length).toBe(1)
    const [draft] = hostedDrafts()
    expect(Number(draft!.duration_sec)).toBeGreaterThanOrEqual(60)
    await expect
      .poll(() => harness!.backend.call('list_unclaimed_drafts', {}, () => {}))
      .toEqual({ ok: true, value: [] })
    expect(harness.callsOf('claim_unclaimed_draft')).toHaveLength(1)
    // The hosted mirror says the timer stopped.
    await expect.poll(() => fake!.rows.get('active_timer')).toEqual([expect.objectContaining({ is_running: false })])
  })

  it("keeps a hidden view's animations still: the calendar's timer dot pulses only while the calendar shows", async () => {
    await services()
    harness = await createHarness({ backend: nativeAt(newHome()), site: pages!, colorScheme: 'light' })
    const page = await openMain(harness)
    await signIn(page)
    await page.getByTestId('tracker-action').click()
    await page.getByRole('button', { name: /Stop/ }).waitFor()
    // The dot's animations as the browser plays them, whatever the pane's styles say.
    const dot = () =>
      page.evaluate(() => {
        const element = document.querySelector('[data-view="calendar"] [data-testid="timer-dot"]')
        return element ? element.getAnimations().map((a) => a.playState) : null
      })
    await expect.poll(dot).toEqual(['paused'])
    await page.getByRole('button', { name: 'Calendar' }).click()
    await expect.poll(dot).toEqual(['running'])
    await page.getByRole('button', { name: 'Time Log' }).click()
    await expect.poll(dot).toEqual(['paused'])
  })

  it('queues the draft while the service is away and inserts it once when it is back', async () => {
    await services()
    harness = await createHarness({ backend: nativeAt(newHome()), site: pages!, colorScheme: 'dark' })
    const page = await openMain(harness)
    await signIn(page)
    await harness.screenshot(page, 'main-shell-dark')
    await startTicketlessTwoMinutesAgo(page)
    await harness.screenshot(page, 'main-shell-running-dark')

    // Every insert of a draft fails on the network (the connection is dropped).
    await fetch(`${fake!.url}/__admin/fail`, {
      method: 'POST',
      body: JSON.stringify({ method: 'POST', path: '/rest/v1/draft_worklogs', drop: true, times: 50 }),
    })
    await page.getByRole('button', { name: /Stop/ }).click()
    await page.getByText('Draft saved offline').waitFor()
    expect(hostedDrafts()).toEqual([])
    // Claimed once it is in the page's queue.
    await expect
      .poll(() => harness!.backend.call('list_unclaimed_drafts', {}, () => {}))
      .toEqual({ ok: true, value: [] })

    // The service is back; the page hears of it when its network returns.
    await fetch(`${fake!.url}/__admin/clear-faults`, { method: 'POST' })
    await harness.context.setOffline(true)
    // Back online only once the page has taken the outage in (its offline badge shows), however slow the machine.
    await page.getByTestId('offline-pill').waitFor({ timeout: 15_000 })
    await harness.context.setOffline(false)
    await expect.poll(() => hostedDrafts().length, { timeout: 15_000 }).toBe(1)
    await page.waitForTimeout(1_500)
    expect(hostedDrafts()).toHaveLength(1)
  })

  it.skipIf(!TEST_HOST)(
    'a ticketless timer stopped at the exit becomes a hosted draft when the page drains the list at the next start',
    async () => {
      await services()
      const home = newHome()
      // The first run: the timer was started elsewhere (the popover) 90 s ago, and the program quits.
      const first = nativeAt(home)
      expect(
        await first.call(
          'start_timer',
          { issueKey: null, issueId: null, startedAtMs: Date.now() - 90_000, comment: 'standup' },
          () => {},
        ),
      ).toEqual({ ok: true, value: null })
      expect(await first.call('quit_app', {}, () => {})).toEqual({ ok: true, value: null })
      await first.close()

      // The next start: the kept run is there until a page claims it.
      harness = await createHarness({ backend: nativeAt(home), site: pages! })
      const kept = await harness.backend.call('list_unclaimed_drafts', {}, () => {})
      expect(kept).toEqual({ ok: true, value: [expect.objectContaining({ durationSec: 90, comment: 'standup' })] })
      const page = await openMain(harness)
      await signIn(page)
      await expect.poll(() => hostedDrafts().map((row) => [row.duration_sec, row.comment])).toEqual([[90, 'standup']])
      await expect
        .poll(async () => await harness!.backend.call('list_unclaimed_drafts', {}, () => {}))
        .toEqual({ ok: true, value: [] })
    },
  )
})
