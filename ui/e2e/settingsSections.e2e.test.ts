// The settings' reporting, goals, extensions and updates sections in Chromium against the native core
// (kolvex-test-host with the fake Jira site, when it is built; else the TypeScript model) and the
// fake hosted service: a rate changed after the connection was edited elsewhere leaves that
// connection as it is; the goal and a working day reach the native side and the hosted goals row;
// the update check answers; screenshots of the four sections in use, in light and dark.
import type { Page } from 'playwright-core'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startFakeHosted, type FakeHosted } from '../tools/fake-hosted/server.mjs'
import { backendAt, modelBackend, type NativeBackend } from './backend'
import { fakeJiraExecutable, startFakeJira, type FakeJira } from './fakeJira'
import { signInThroughWizard } from './firstRun'
import { closeBrowser, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'

const TEST_HOST = process.env.KOLVEX_TEST_HOST
const EMAIL = 'ada@example.com'
const PASSWORD = 'secret-1'
const ISSUE = { id: '10001', key: 'KOL-1', summary: 'Fix the login page' }
const READY = '[data-testid="splash"], [data-testid="setup-wizard"], [data-testid="main-shell"]'

let pages: TestPages | null = null
let fake: FakeHosted | null = null
let jira: FakeJira | null = null
let harness: Harness | null = null
const homes: string[] = []

function nativeAt(home: string): NativeBackend {
  return backendAt(home, { issues: [{ issueKey: ISSUE.key, issueId: ISSUE.id, summary: ISSUE.summary }] })
}

async function call(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const answer = await harness!.backend.call(cmd, args as never, () => {})
  if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`)
  return answer.value
}

afterEach(async () => {
  const crashes = (harness?.pageErrors ?? []).filter((error) => !error.includes(' console: '))
  await harness?.close()
  harness = null
  await fake?.close()
  fake = null
  await jira?.close()
  jira = null
  for (const home of homes.splice(0)) rmSync(home, { recursive: true, force: true })
  expect(crashes).toEqual([])
})

afterAll(async () => {
  await pages?.close()
  await closeBrowser()
})

async function openSection(page: Page, label: string, id: string) {
  await page
    .getByRole('navigation', { name: 'Settings sections' })
    .getByRole('button', { name: label, exact: true })
    .click()
  const pane = page.locator(`[data-settings-section="${id}"][data-active="true"]`)
  // Shown once the vertical slide has settled.
  await expect.poll(() => pane.evaluate((el) => (el as HTMLElement).style.animation)).toBe('')
  return pane
}

describe('settings: reporting, goals, extensions and updates', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['main.html'])
  })

  it.each(['light', 'dark'] as const)(
    'keeps an edited connection when the rate changes, stores goals, checks for updates (%s)',
    async (scheme) => {
      jira = TEST_HOST
        ? await startFakeJira(fakeJiraExecutable(TEST_HOST), {
            users: [
              { accountId: 'acc-ada', displayName: 'Ada Example', emailAddress: EMAIL, apiToken: 'jira-secret' },
              {
                accountId: 'acc-ada2',
                displayName: 'Ada Second',
                emailAddress: 'ada@second.example',
                apiToken: 'jira-secret-2',
              },
            ],
            issues: [
              {
                id: ISSUE.id,
                key: ISSUE.key,
                updatedMs: 1714987800000,
                fields: {
                  summary: ISSUE.summary,
                  status: { statusCategory: { key: 'indeterminate' } },
                  issuetype: { name: 'Task' },
                },
              },
            ],
            worklogs: [],
          })
        : null
      const site = jira?.origin ?? 'https://acme.atlassian.net'
      fake = await startFakeHosted({ quiet: true })
      const { id } = fake.addUser({ email: EMAIL, password: PASSWORD })
      fake.seed({
        credentials: { [id]: { atlassian_url: site, email: EMAIL, token: 'jira-secret' } },
        rows: { goals: [{ id, daily_hours: 8, working_days: 62, updated_at: '2026-01-01T00:00:00+00:00' }] },
      })
      const home = mkdtempSync(join(tmpdir(), 'kolvex-settings-e2e-'))
      homes.push(home)
      harness = await createHarness({ backend: nativeAt(home), site: pages!, colorScheme: scheme })
      const page: Page = await harness.open(
        `${pages!.url('main.html')}?hosted=${encodeURIComponent(fake.url)}&key=${fake.anonKey}`,
        READY,
      )
      await signInThroughWizard(page, EMAIL, PASSWORD)
      // The connection restored from the vault is the first one.
      await expect
        .poll(async () => ((await call('get_config')) as { apiToken: string }).apiToken, { timeout: 15_000 })
        .toBe('jira-secret')
      await page.getByRole('button', { name: 'Settings', exact: true }).click()

      // Reporting: the load stores the missing currency once.
      const reporting = await openSection(page, 'Reporting', 'reporting')
      await expect.poll(async () => ((await call('get_config')) as { currency?: string }).currency).toBe('CZK')
      // The connection is edited elsewhere (the connection screens, another window) after the load.
      const second = { baseUrl: site, email: 'ada@second.example', apiToken: 'jira-secret-2' }
      await call('save_config', { ...second, hourlyRate: null, currency: 'CZK' })
      await reporting.getByLabel('Hourly rate').fill('1250,5')
      await reporting.getByLabel('Currency').selectOption('EUR')
      await expect
        .poll(async () => call('get_config'), { timeout: 10_000 })
        .toEqual({ ...second, hourlyRate: 1250.5, currency: 'EUR' })
      expect(await reporting.getByLabel('Hourly rate').inputValue()).toBe('1250,5')
      await harness.screenshot(page, `settings/reporting-in-use-${scheme}`)

      // Goals: none stored natively, so 8 is stored; one step and Saturday go to both places.
      const goals = await openSection(page, 'Goals', 'goals')
      await expect.poll(async () => call('get_daily_goal')).toBe(8)
      await goals.getByLabel('Daily hours goal').fill('7')
      await expect.poll(async () => call('get_daily_goal')).toBe(7)
      await goals.getByLabel('Sat').check()
      await expect
        .poll(() => (fake!.rows.get('goals') ?? []).map((row) => [row.daily_hours, row.working_days]))
        .toEqual([[7, 126]])
      await expect.poll(() => goals.getByTestId('daily-goal-value').textContent()).toBe('7h')
      await harness.screenshot(page, `settings/goals-in-use-${scheme}`)

      // Extensions: both cards show what the heartbeat says (the model can be given a fresh report).
      const extensions = await openSection(page, 'Extensions', 'extensions')
      const backend = harness.backend as ReturnType<typeof modelBackend>
      if (!TEST_HOST) backend.native.reportVisibleTickets([], null)
      const expected = TEST_HOST ? 'false' : 'true'
      await expect
        .poll(
          () =>
            extensions
              .locator('[data-alive]')
              .evaluateAll((cards) => cards.map((c) => (c as HTMLElement).dataset.alive)),
          { timeout: 15_000 },
        )
        .toEqual([expected, expected])
      await harness.screenshot(page, `settings/extensions-in-use-${scheme}`)

      // Updates: the version, and a manual check (the test host has no update server).
      const updates = await openSection(page, 'Updates', 'updates')
      await expect.poll(() => updates.getByTestId('current-version').textContent()).toMatch(/^v\d+\.\d+\.\d+/)
      await updates.getByRole('button', { name: 'Check for updates now' }).click()
      await expect
        .poll(() => updates.getByTestId('update-status').textContent())
        .toBe(TEST_HOST ? "Couldn't reach the update server." : "You're on the latest version.")
      await page.waitForTimeout(2_000)
      await harness.screenshot(page, `settings/updates-in-use-${scheme}`)
    },
  )
})
