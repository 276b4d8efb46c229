// The first run in Chromium against the native core (kolvex-test-host with the fake Jira site, when it
// is built; else the TypeScript model) and the fake hosted service: from an empty profile, sign up with
// the one-time code the fake sent (read from its admin route), connect Jira through the form, skip the
// extension, index the site's issues and land in the main shell; then, on a fresh machine, sign in
// with the same account and have the vault's connection restored without the form. Screenshots of
// every step go to <artifacts>/first-run/.
import type { Page } from 'playwright-core'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startFakeHosted, type FakeHosted } from '../tools/fake-hosted/server.mjs'
import { watchDrawing } from './animations'
import { backendAt, type NativeBackend } from './backend'
import { fakeJiraExecutable, startFakeJira, type FakeJira } from './fakeJira'
import { ARTIFACTS, closeBrowser, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'

const TEST_HOST = process.env.KOLVEX_TEST_HOST
const EMAIL = 'grace@example.com'
const PASSWORD = 'first-run-1'
const JIRA_TOKEN = 'jira-first-run'
const READY = '[data-testid="splash"], [data-testid="setup-wizard"], [data-testid="main-shell"]'
const ISSUES = [
  { id: '10001', key: 'FR-1', summary: 'Set up the build' },
  { id: '10002', key: 'FR-2', summary: 'Write the release notes' },
  { id: '10003', key: 'FR-3', summary: 'Fix the login page' },
]
const JIRA_SEED = {
  users: [{ accountId: 'acc-grace', displayName: 'Grace Example', emailAddress: EMAIL, apiToken: JIRA_TOKEN }],
  issues: ISSUES.map((issue) => ({
    id: issue.id,
    key: issue.key,
    updatedMs: 1714987800000,
    fields: {
      summary: issue.summary,
      status: { statusCategory: { key: 'indeterminate' } },
      issuetype: { name: 'Task' },
    },
  })),
}

let pages: TestPages | null = null
let fake: FakeHosted | null = null
let jira: FakeJira | null = null
let harness: Harness | null = null
const homes: string[] = []

function nativeAt(home: string): NativeBackend {
  return backendAt(home, {
    issues: ISSUES.map((issue) => ({ issueKey: issue.key, issueId: issue.id, summary: issue.summary })),
    jiraAccount: { email: EMAIL, apiToken: JIRA_TOKEN, accountId: 'acc-grace', displayName: 'Grace Example' },
  })
}

function newHome(): string {
  const home = mkdtempSync(join(tmpdir(), 'kolvex-first-run-e2e-'))
  homes.push(home)
  return home
}

afterEach(async () => {
  const crashes = (harness?.pageErrors ?? []).filter((error) => !error.includes(' console: '))
  await harness?.close()
  harness = null
  for (const home of homes.splice(0)) rmSync(home, { recursive: true, force: true })
  expect(crashes).toEqual([])
})

afterAll(async () => {
  await fake?.close()
  fake = null
  await jira?.close()
  jira = null
  await pages?.close()
  await closeBrowser()
})

/** The wizard's step once its fade-in has ended. */
async function onStep(page: Page, step: string): Promise<void> {
  await page.waitForSelector(`[data-testid="setup-wizard"][data-step="${step}"]`, { timeout: 20_000 })
  await page.waitForTimeout(300)
}

let shot = 0
async function snap(page: Page, name: string): Promise<void> {
  mkdirSync(join(ARTIFACTS, 'first-run'), { recursive: true })
  shot += 1
  await harness!.screenshot(page, `first-run/${String(shot).padStart(2, '0')}-${name}`)
}

/** Every step the wizard showed, in order, as the page's own attribute changes record them. */
async function followSteps(page: Page): Promise<void> {
  await page.evaluate(() => {
    const seen: string[] = []
    ;(window as unknown as { __steps: string[] }).__steps = seen
    const record = () => {
      const step = document.querySelector('[data-testid="setup-wizard"]')?.getAttribute('data-step')
      if (step && seen.at(-1) !== step) seen.push(step)
    }
    record()
    new MutationObserver(record).observe(document.body, {
      subtree: true,
      attributes: true,
      attributeFilter: ['data-step'],
      childList: true,
    })
  })
}
const stepsSeen = (page: Page) => page.evaluate(() => (window as unknown as { __steps: string[] }).__steps)

describe('the first run', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['main.html'])
    jira = TEST_HOST ? await startFakeJira(fakeJiraExecutable(TEST_HOST), JIRA_SEED) : null
    fake = await startFakeHosted({ quiet: true })
  })

  const siteUrl = () => jira?.origin ?? 'https://first-run.atlassian.net'
  const open = (h: Harness) =>
    h.open(`${pages!.url('main.html')}?hosted=${encodeURIComponent(fake!.url)}&key=${fake!.anonKey}`, READY)

  it('signs up, connects Jira through the form, skips the extension, indexes and lands in the shell', async () => {
    // An empty service (also when the scenario runs a second time).
    await fetch(`${fake!.url}/__admin/reset`, { method: 'POST' })
    harness = await createHarness({ backend: nativeAt(newHome()), site: pages! })
    const page = await open(harness)
    await onStep(page, 'login')
    await followSteps(page)
    await snap(page, 'sign-in')

    // Registration, with the code read from the fake's admin route.
    await page.getByRole('button', { name: 'Create one' }).click()
    await page.getByLabel('Phone number').waitFor()
    await page.waitForTimeout(300)
    await page.getByLabel('Email').fill(EMAIL)
    await page.getByLabel('Phone number').fill('+420 777 123 456')
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD)
    await page.getByLabel('Confirm password').fill(PASSWORD)
    await page.getByRole('checkbox').check()
    await snap(page, 'register')
    await page.getByRole('button', { name: 'Create account' }).click()
    await page.getByLabel('Code').waitFor()
    const codes = (await (await fetch(`${fake!.url}/__admin/codes?email=${encodeURIComponent(EMAIL)}`)).json()) as {
      type: string
      code: string
    }[]
    const code = codes.filter((sent) => sent.type === 'signup').at(-1)!.code
    await page.getByLabel('Code').fill(code)
    await snap(page, 'verify')
    await page.getByRole('button', { name: 'Verify', exact: true }).click()

    // A new account has no vault record: the connection is entered by hand.
    await onStep(page, 'credentials-type')
    await snap(page, 'provider')
    await page.getByRole('button', { name: 'Atlassian' }).click()
    await onStep(page, 'credentials')
    expect(await page.getByLabel('Jira login email').inputValue()).toBe(EMAIL)
    await page.getByLabel('Jira Base URL').fill(siteUrl())
    await page.getByLabel('API Token').fill(JIRA_TOKEN)
    await snap(page, 'credentials')
    await page.getByRole('button', { name: 'Connect' }).click()

    await onStep(page, 'confirm')
    await page.getByText('Grace Example').waitFor()
    // The trophy beside the avatar plays: frames that change, then it rests on the cup.
    const trophy = await watchDrawing(page, '[data-testid="trophy"]', 1_200)
    expect(trophy.frames).toBeGreaterThan(5)
    expect(trophy.paths).toBeGreaterThanOrEqual(4)
    await page.waitForTimeout(1_300)
    await snap(page, 'identity')
    await page.getByRole('button', { name: 'Proceed' }).click()

    await onStep(page, 'extension')
    await snap(page, 'extension')
    await page.getByRole('button', { name: 'Skip', exact: true }).click()

    await onStep(page, 'indexing')
    await page.waitForFunction(() => document.querySelector('[data-testid="indexing-status"]')?.textContent !== '')
    await snap(page, 'indexing')
    await page.waitForFunction(
      () => document.querySelector('[data-testid="indexing-status"]')?.textContent === 'Done, 3 issues indexed',
      undefined,
      { timeout: 20_000 },
    )
    await snap(page, 'indexed')
    await page.waitForSelector('[data-testid="main-shell"]', { timeout: 20_000 })
    await page.getByRole('button', { name: 'Time Log' }).waitFor()
    await snap(page, 'main-shell')

    expect(await stepsSeen(page)).toEqual([
      'login',
      'credentials-type',
      'credentials',
      'confirm',
      'extension',
      'indexing',
    ])
    expect(harness.callsOf('save_config').map((call) => call.args)).toEqual([
      { baseUrl: siteUrl(), email: EMAIL, apiToken: JIRA_TOKEN, hourlyRate: null, currency: null },
    ])
    expect(harness.callsOf('refresh_cache').map((call) => (call.args as { issueLimit: unknown }).issueLimit)).toEqual([
      null,
    ])
    expect(harness.callsOf('enter_main_app')).toHaveLength(1)
    const user = [...fake!.credentials.entries()]
    expect(user.map(([, credentials]) => credentials)).toEqual([
      { atlassian_url: siteUrl(), email: EMAIL, token: JIRA_TOKEN },
    ])
  })

  it("on another machine, signing in restores the vault's connection without the form", async () => {
    expect(fake!.credentials.size).toBe(1)
    harness = await createHarness({ backend: nativeAt(newHome()), site: pages! })
    const page = await open(harness)
    await onStep(page, 'login')
    await followSteps(page)
    await page.getByLabel('Email').fill(EMAIL)
    await page.locator('input[type="password"]').fill(PASSWORD)
    await page.getByRole('button', { name: 'Sign in', exact: true }).click()
    await onStep(page, 'extension')
    await snap(page, 'restored-extension')
    await page.getByRole('button', { name: 'Skip', exact: true }).click()
    await page.waitForFunction(
      () => document.querySelector('[data-testid="indexing-status"]')?.textContent === 'Done, 3 issues indexed',
      undefined,
      { timeout: 20_000 },
    )
    await page.waitForSelector('[data-testid="main-shell"]', { timeout: 20_000 })
    await snap(page, 'restored-main-shell')
    expect(await stepsSeen(page)).toEqual(['login', 'extension', 'indexing'])
    expect(harness.callsOf('test_connection')).toEqual([])
    expect(harness.callsOf('save_config').map((call) => call.args)).toEqual([
      { baseUrl: siteUrl(), email: EMAIL, apiToken: JIRA_TOKEN, hourlyRate: null, currency: null },
    ])
  })
})
