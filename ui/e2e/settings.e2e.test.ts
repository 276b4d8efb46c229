// The settings view in Chromium against the native core (kolvex-test-host, with the fake Jira site,
// when it is built; else the TypeScript model) and the fake hosted service on the wire: a palette
// chosen in the settings themes the popover page too, a widget format reaches the native side and
// its tray label, and every section is photographed in light and dark (build/artifacts/settings).
import type { Page } from 'playwright-core'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { Json } from '../shared/bridge/types'
import { PALETTES } from '../shared/theme/palettes'
import { startFakeHosted, type FakeHosted } from '../tools/fake-hosted/server.mjs'
import { backendAt, type NativeBackend } from './backend'
import { fakeJiraExecutable, startFakeJira, type FakeJira } from './fakeJira'
import { ARTIFACTS, closeBrowser, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'
import { signInThroughWizard } from './firstRun'

const TEST_HOST = process.env.KOLVEX_TEST_HOST
const EMAIL = 'ada@example.com'
const PASSWORD = 'secret-1'
const READY = '[data-testid="splash"], [data-testid="setup-wizard"], [data-testid="main-shell"]'
const POPOVER_READY = '[data-testid="popover-frame"]'
const SECTIONS = [
  ['profile', 'Profile'],
  ['general', 'General'],
  ['reporting', 'Reporting'],
  ['goals', 'Goals'],
  ['theme', 'Appearance'],
  ['extensions', 'Extensions'],
  ['updates', 'Updates'],
  ['jira', 'Connection Setup'],
] as const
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

const nativeAt = (home: string): NativeBackend => backendAt(home)

afterEach(async () => {
  // Console errors of sections whose services the test set-up lacks (the updater) are not crashes.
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

/** The fake services and a harness over a native side of its own, signed in on the main page. */
async function signedIn(colorScheme: 'light' | 'dark'): Promise<{ h: Harness; main: Page }> {
  jira = TEST_HOST ? await startFakeJira(fakeJiraExecutable(TEST_HOST), JIRA_SEED) : null
  fake = await startFakeHosted({ quiet: true })
  const { id } = fake.addUser({ email: EMAIL, password: PASSWORD })
  fake.seed({
    credentials: {
      [id]: { atlassian_url: jira?.origin ?? 'https://acme.atlassian.net', email: EMAIL, token: 'jira-secret' },
    },
  })
  const home = mkdtempSync(join(tmpdir(), 'kolvex-settings-e2e-'))
  homes.push(home)
  const h = await createHarness({ backend: nativeAt(home), site: pages!, colorScheme })
  harness = h
  const main = await h.open(
    `${pages!.url('main.html')}?hosted=${encodeURIComponent(fake.url)}&key=${fake.anonKey}`,
    READY,
  )
  await signInThroughWizard(main, EMAIL, PASSWORD)
  await main.getByRole('button', { name: 'Time Log' }).waitFor()
  return { h, main }
}

async function openSection(main: Page, label: string, id: string): Promise<void> {
  await main
    .getByRole('navigation', { name: 'Settings sections' })
    .getByRole('button', { name: label, exact: true })
    .click()
  await main.waitForSelector(`[data-settings-section="${id}"][data-active="true"]:not([data-direction])`)
}

function themeState(page: Page) {
  return page.evaluate(() => {
    const style = getComputedStyle(document.documentElement)
    return {
      scheme: document.documentElement.getAttribute('data-mantine-color-scheme'),
      primary: style.getPropertyValue('--kv-primary-500').trim().toLowerCase(),
    }
  })
}

async function call(backend: NativeBackend, cmd: string, args: Json = {}): Promise<unknown> {
  const answer = await backend.call(cmd, args, () => {})
  if (!answer.ok) throw new Error(`${cmd}: ${String(answer.error)}`)
  return answer.value
}

describe('the settings view', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['main.html', 'popover.html'])
  })

  it('a palette chosen in Appearance themes the popover page too; a widget format reaches the native side and the tray label', async () => {
    const { h, main } = await signedIn('light')
    const labels: Json[] = []
    const stopLabels = h.backend.onEvent((name, payload) => {
      if (name === 'shell:tray-label') labels.push(payload)
    })
    const popover = await h.open(pages!.url('popover.html'), POPOVER_READY)
    await main.bringToFront()
    await main.getByRole('button', { name: 'Settings' }).click()
    await openSection(main, 'Appearance', 'theme')

    const nordic = PALETTES.find((palette) => palette.id === 'nordic')!.schemes.light.primary[500].toLowerCase()
    expect((await themeState(popover)).primary).not.toBe(nordic)
    await main.getByRole('button', { name: 'Dual' }).click()
    await main.getByRole('button', { name: 'Nordic Fjord' }).click()
    await expect.poll(() => themeState(main)).toEqual({ scheme: 'light', primary: nordic })
    await expect.poll(() => themeState(popover)).toEqual({ scheme: 'light', primary: nordic })
    expect(h.callsOf('set_app_icon').at(-1)?.args).toEqual({ palette: 'nordic', dark: false, mode: 'system' })

    // A running timer of 1 h 02 min, so that the label shows the format.
    await call(h.backend, 'start_timer', {
      issueKey: 'KOL-1',
      issueId: '10001',
      startedAtMs: Date.now() - 3_725_000,
      comment: null,
    })
    await main.getByRole('button', { name: 'h m s', exact: true }).click()
    await expect.poll(() => h.callsOf('set_widget_format').at(-1)?.args).toEqual({ format: 'hm_long' })
    if (TEST_HOST) {
      await expect.poll(() => labels.at(-1)).toMatchObject({ format: 2 })
      expect((labels.at(-1) as { label: string }).label).toMatch(/^ {2}KOL-1 .*1h 02m \d\ds$/)
    }
    await main.getByRole('button', { name: 'h m', exact: true }).click()
    await expect.poll(() => h.callsOf('set_widget_format').at(-1)?.args).toEqual({ format: 'h_long' })
    if (TEST_HOST) {
      await expect.poll(() => labels.at(-1)).toMatchObject({ format: 3 })
      expect((labels.at(-1) as { label: string }).label).toMatch(/1h 02m$/)
    }
    stopLabels()
  })

  it.each(['light', 'dark'] as const)('every section in %s (screenshots for review)', async (mode) => {
    const { main } = await signedIn(mode)
    await main.getByRole('button', { name: 'Settings' }).click()
    mkdirSync(join(ARTIFACTS, 'settings'), { recursive: true })
    for (const [id, label] of SECTIONS) {
      await openSection(main, label, id)
      await main.waitForTimeout(150)
      await harness!.screenshot(main, `settings/${id}-${mode}`)
    }
    // The profile form with a phone that fails the rule: the hint shows and "Save changes" is off.
    await openSection(main, 'Profile', 'profile')
    await main.getByRole('button', { name: 'Edit' }).click()
    await main.getByLabel('Full name').fill('Ada Example')
    await main.getByLabel('Phone number').fill('12-34')
    await main.getByText('Enter a valid phone number (7–15 digits, optional leading +).').waitFor()
    expect(await main.getByRole('button', { name: 'Save changes' }).isDisabled()).toBe(true)
    await main.waitForTimeout(300)
    await harness!.screenshot(main, `settings/profile-edit-${mode}`)
    expect((await themeState(main)).scheme).toBe(mode)
  })
})
