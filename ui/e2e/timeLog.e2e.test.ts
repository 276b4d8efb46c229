// The time log in Chromium against the native core (kolvex-test-host) with the fake Jira site and the
// fake hosted service: a week of worklogs seeded in Jira shows, a duration typed into a row is sent
// once with its exact arguments and reaches Jira as one PUT, a move to another issue and a delete
// reach Jira, and the range picker puts a backward pick in order. Screenshots in light and dark.
import type { Page } from 'playwright-core'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { startFakeHosted, type FakeHosted } from '../tools/fake-hosted/server.mjs'
import { backendAt, modelBackend } from './backend'
import { fakeJiraExecutable, startFakeJira, type FakeJira } from './fakeJira'
import { closeBrowser, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'
import { signInThroughWizard } from './firstRun'
import { countChanged } from './png'
import { formatJiraDateMs } from '../shared/time/jira'

const TEST_HOST = process.env.KOLVEX_TEST_HOST
const EMAIL = 'ada@example.com'
const PASSWORD = 'secret-1'
const READY = '[data-testid="splash"], [data-testid="setup-wizard"], [data-testid="main-shell"]'

const jiraTime = (date: Date) => formatJiraDateMs(date.getTime())
const two = (n: number) => String(n).padStart(2, '0')
const dmy = (d: Date) => `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()}`
const ymd = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`

// Today, and another day of this (Sunday to Saturday) week: its Sunday, or Monday on a Sunday.
const now = new Date()
const today = (h: number, m = 0) => new Date(now.getFullYear(), now.getMonth(), now.getDate(), h, m)
const otherDay = now.getDay() === 0 ? 1 : -now.getDay()
const other = (h: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + otherDay, h)

const ISSUES = [
  { id: '10001', key: 'KOL-1', summary: 'Fix the login page', status: 'indeterminate' },
  { id: '10002', key: 'KOL-2', summary: 'Write the release notes', status: 'new' },
]

const JIRA_SEED = {
  users: [{ accountId: 'acc-ada', displayName: 'Ada Example', emailAddress: EMAIL, apiToken: 'jira-secret' }],
  issues: ISSUES.map((issue) => ({
    id: issue.id,
    key: issue.key,
    updatedMs: 1714987800000,
    fields: {
      summary: issue.summary,
      status: { statusCategory: { key: issue.status } },
      issuetype: { name: 'Task' },
      assignee: { accountId: 'acc-ada' },
    },
  })),
  worklogs: [
    {
      id: '20001',
      issue: 'KOL-1',
      author: 'acc-ada',
      started: jiraTime(today(9)),
      timeSpentSeconds: 3_600,
      commentText: 'Reproduced the bug',
    },
    { id: '20002', issue: 'KOL-1', author: 'acc-ada', started: jiraTime(today(11)), timeSpentSeconds: 1_800 },
    { id: '20003', issue: 'KOL-2', author: 'acc-ada', started: jiraTime(other(10)), timeSpentSeconds: 2_700 },
  ],
}

let pages: TestPages | null = null
let fake: FakeHosted | null = null
let jira: FakeJira | null = null
let harness: Harness | null = null
let home: string | null = null

afterEach(async () => {
  const crashes = (harness?.pageErrors ?? []).filter((error) => !error.includes(' console: '))
  await harness?.close()
  harness = null
  await fake?.close()
  fake = null
  await jira?.close()
  jira = null
  if (home) rmSync(home, { recursive: true, force: true })
  home = null
  expect(crashes).toEqual([])
})

afterAll(async () => {
  await pages?.close()
  await closeBrowser()
})

async function openSignedIn(colorScheme: 'light' | 'dark'): Promise<Page> {
  jira = await startFakeJira(fakeJiraExecutable(TEST_HOST!), JIRA_SEED)
  fake = await startFakeHosted({ quiet: true })
  const { id } = fake.addUser({ email: EMAIL, password: PASSWORD })
  fake.seed({ credentials: { [id]: { atlassian_url: jira.origin, email: EMAIL, token: 'jira-secret' } } })
  home = mkdtempSync(join(tmpdir(), 'kolvex-timelog-e2e-'))
  const backend = backendAt(home)
  harness = await createHarness({ backend, site: pages!, colorScheme })
  const page = await harness.open(
    `${pages!.url('main.html')}?hosted=${encodeURIComponent(fake.url)}&key=${fake.anonKey}`,
    READY,
  )
  await page.setViewportSize({ width: 1100, height: 720 })
  await signInThroughWizard(page, EMAIL, PASSWORD)
  await page.waitForSelector('[data-testid="view-timelog"]')
  // The issue cache the ticket picker searches.
  const cached = await harness.backend.call(
    'upsert_issues_batch',
    {
      issues: ISSUES.map((issue) => ({
        issueKey: issue.key,
        issueId: issue.id,
        summary: issue.summary,
        statusCategory: issue.status,
      })),
    },
    () => {},
  )
  expect(cached.ok).toBe(true)
  return page
}

const row = (page: Page, id: string) => page.locator(`[data-testid="worklog-row"][data-entry-id="${id}"]`)
const jiraRequests = async (method: string, pattern: RegExp) =>
  (await jira!.requests()).filter((r) => r.method === method && pattern.test(r.target))

describe.skipIf(!TEST_HOST)('the time log against the native core', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['main.html'])
  })

  it('shows the week seeded in Jira, and a typed duration reaches Jira as one PUT with the exact arguments', async () => {
    const page = await openSignedIn('light')
    await row(page, '20001').waitFor({ timeout: 20_000 })
    await row(page, '20002').waitFor()
    expect(await page.getByTestId('range-text').textContent()).toBe(`${dmy(now)} → ${dmy(now)}`)
    expect(await page.getByTestId('timelog-total').textContent()).toBe('1h 30m')
    await harness!.screenshot(page, 'timelog-today-light')

    await page.getByTestId('preset-select').click()
    await page.getByRole('option', { name: 'This Week' }).click()
    await row(page, '20003').waitFor({ timeout: 20_000 })
    const days = await page
      .locator('[data-testid="day-group"]')
      .evaluateAll((groups) => groups.map((g) => (g as HTMLElement).dataset.day))
    expect(days).toEqual([ymd(now), ymd(other(10))].sort().reverse())
    expect(await page.getByTestId('timelog-total').textContent()).toBe('2h 15m')
    await harness!.screenshot(page, 'timelog-week-light')

    // A row's fields are drawn still until the pointer (or the focus) enters it; the inputs then take
    // their place without moving a pixel.
    expect(await row(page, '20001').locator('input').count()).toBe(0)
    const fieldsBox = (await row(page, '20001').getByTestId('field-group').boundingBox())!
    const still = await page.screenshot({ clip: fieldsBox })
    await row(page, '20001').hover()
    expect(await row(page, '20001').locator('input').count()).toBe(4)
    expect(countChanged(still, await page.screenshot({ clip: fieldsBox }))).toBe(0)
    const duration = row(page, '20001').getByLabel('Duration')
    await duration.fill('2h')
    await duration.press('Enter')
    await page.getByText('Time log updated').waitFor()
    expect(harness!.callsOf('update_worklog').map((call) => call.args)).toEqual([
      { issueId: '10001', worklogId: '20001', durationSec: 7_200, startedAtMs: null, comment: 'Reproduced the bug' },
    ])
    await expect.poll(() => jiraRequests('PUT', /\/worklog\/20001/), { timeout: 20_000 }).toHaveLength(1)
    const booked = (await jira!.worklogs()).find((w) => String(w.id) === '20001')
    expect(booked).toMatchObject({ timeSpentSeconds: 7_200 })
    await expect.poll(() => row(page, '20001').getByLabel('Duration').inputValue()).toBe('2h 0m')
    // Nothing more is sent.
    await page.waitForTimeout(1_000)
    expect(await jiraRequests('PUT', /\/worklog\//)).toHaveLength(1)
  })

  it('moves a worklog to another issue and deletes one; the range picker puts a backward pick in order', async () => {
    const page = await openSignedIn('dark')
    await row(page, '20002').waitFor({ timeout: 20_000 })

    await row(page, '20002').click({ button: 'right' })
    await page.getByRole('menuitem', { name: 'Edit entry' }).click()
    await page.getByLabel('Move to issue').fill('KOL-2')
    await page.getByRole('option', { name: /Write the release notes/ }).click()
    await page.getByRole('button', { name: 'Save' }).click()
    await page.getByText('Moved to KOL-2').waitFor()
    const moves = harness!.callsOf('move_worklog').map((call) => call.args)
    expect(moves).toEqual([
      {
        oldIssueId: '10001',
        oldWorklogId: '20002',
        oldIssueKey: 'KOL-1',
        newIssueId: '10002',
        startedAtMs: today(11).getTime(),
        durationSec: 1_800,
        comment: null,
      },
    ])
    await expect
      .poll(
        async () =>
          (await jira!.worklogs()).filter((w) => w.issueId === '10002' && w.timeSpentSeconds === 1_800).length,
        { timeout: 20_000 },
      )
      .toBe(1)
    await expect
      .poll(async () => (await jira!.worklogs()).some((w) => String(w.id) === '20002'), { timeout: 20_000 })
      .toBe(false)

    await row(page, '20001').getByRole('button', { name: 'Delete entry' }).click()
    await row(page, '20001').getByRole('button', { name: 'Yes' }).click()
    expect(harness!.callsOf('delete_worklog').map((call) => call.args)).toEqual([
      { issueId: '10001', worklogId: '20001' },
    ])
    await expect.poll(() => jiraRequests('DELETE', /\/worklog\/20001/), { timeout: 20_000 }).toHaveLength(1)
    await row(page, '20001').waitFor({ state: 'detached', timeout: 20_000 })
    await harness!.screenshot(page, 'timelog-after-move-dark')

    // Custom range: the later day first, then the earlier one.
    await page.getByTestId('range-text').click()
    await page.getByTestId('custom-range').click()
    const later = new Date(now.getFullYear(), now.getMonth(), 20)
    const earlier = new Date(now.getFullYear(), now.getMonth(), 5)
    await page
      .locator(`[data-testid="date-range-popover"] [data-day="${ymd(later)}"]`)
      .first()
      .click()
    await page.getByText('Select end date').waitFor()
    await page
      .locator(`[data-testid="date-range-popover"] [data-day="${ymd(earlier)}"]`)
      .first()
      .hover()
    await harness!.screenshot(page, 'timelog-range-picker-dark')
    await page
      .locator(`[data-testid="date-range-popover"] [data-day="${ymd(earlier)}"]`)
      .first()
      .click()
    expect(await page.getByTestId('custom-range').textContent()).toBe(`${dmy(earlier)} → ${dmy(later)}`)
  })
})

// A long period renders only the rows near the visible part; these are the behaviours that could be
// lost with the rest: the focused (selected) row with what was typed in it, the last day of the
// period, and keyboard navigation from row to row past the first screenful.
describe('a long period in the time log', () => {
  const ISSUE = { issueKey: 'KV-1', issueId: '10001', summary: 'A long month', statusCategory: 'indeterminate' }
  let site: TestPages | null = null
  let hosted: FakeHosted | null = null
  let model: Harness | null = null

  afterAll(async () => {
    await model?.close()
    await hosted?.close()
    await site?.close()
  })

  it('keeps the focused row and its typed text while scrolled away, reaches the last day, and tabs past the first screenful', async () => {
    site = await buildTestPages(['main.html'])
    hosted = await startFakeHosted({ quiet: true })
    const user = hosted.addUser({ email: EMAIL, password: PASSWORD })
    // The vault keeps the connection, so the first run restores it without the form.
    hosted.seed({
      credentials: { [user.id]: { atlassian_url: 'https://acme.atlassian.net', email: EMAIL, token: 't' } },
    })
    model = await createHarness({
      backend: modelBackend({
        issues: [ISSUE],
        config: { baseUrl: 'https://acme.atlassian.net', email: EMAIL, apiToken: 't' },
      }),
      site,
    })
    // Last month: eight worklogs on each of its days.
    const first = new Date(now.getFullYear(), now.getMonth() - 1, 1)
    const days = new Date(now.getFullYear(), now.getMonth(), 0).getDate()
    for (let day = 1; day <= days; day += 1) {
      for (let slot = 0; slot < 8; slot += 1) {
        const start = new Date(first.getFullYear(), first.getMonth(), day, 8 + slot, 0)
        const answer = await model.backend.call(
          'create_worklog',
          { issueId: ISSUE.issueId, startedAtMs: start.getTime(), durationSec: 1_800, comment: null },
          () => {},
        )
        expect(answer.ok).toBe(true)
      }
    }
    const page = await model.open(
      `${site.url('main.html')}?hosted=${encodeURIComponent(hosted.url)}&key=${hosted.anonKey}`,
      READY,
    )
    await page.setViewportSize({ width: 1100, height: 720 })
    await signInThroughWizard(page, EMAIL, PASSWORD)
    await page.waitForSelector('[data-testid="view-timelog"]')
    await page.getByTestId('preset-select').click()
    await page.getByRole('option', { name: 'Last Month' }).click()
    await page.locator('[data-testid="day-group"]').first().waitFor({ timeout: 20_000 })
    expect(await page.getByTestId('timelog-total').textContent()).toBe(`${days * 4}h 0m`)
    const rows = page.locator('[data-testid="worklog-row"]')
    const shown = await rows.count()
    expect(shown).toBeGreaterThan(5)
    expect(shown).toBeLessThan(60)

    // A typed duration in the first row, then the list scrolled to its end.
    const firstRow = rows.first()
    const id = await firstRow.getAttribute('data-entry-id')
    await firstRow.hover()
    const duration = firstRow.getByLabel('Duration')
    await duration.click()
    await duration.fill('2h 5m')
    const scroller = page.locator('[data-view="timelog"]')
    for (let i = 0; i < 12; i += 1)
      await scroller.evaluate((box) => {
        box.scrollTop = box.scrollHeight
      })
    await page.locator(`[data-testid="day-group"][data-day="${ymd(first)}"]`).waitFor({ timeout: 5_000 })
    const kept = row(page, id!)
    expect(await kept.getAttribute('data-selected')).toBe('true')
    expect(await kept.getByLabel('Duration').inputValue()).toBe('2h 5m')
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Duration')
    expect(await rows.count()).toBeLessThan(70)
    // Escape gives the row its time back and leaves it (no longer selected, so it is let go); nothing was sent.
    await page.keyboard.press('Escape')
    await kept.waitFor({ state: 'detached', timeout: 5_000 })
    await scroller.evaluate((box) => {
      box.scrollTop = 0
    })
    await kept.hover()
    expect(await kept.getByLabel('Duration').inputValue()).toBe('30m')
    expect(model.callsOf('update_worklog')).toEqual([])

    // From the top, Tab walks the rows in order past the ones rendered at first, each brought into view.
    await rows.first().hover()
    await rows.first().getByLabel('Duration').focus()
    const visited: string[] = []
    for (let i = 0; i < 7 * (shown + 6) && visited.length < shown + 6; i += 1) {
      await page.keyboard.press('Tab')
      const at = await page.evaluate(() => {
        const focused = document.activeElement as HTMLElement | null
        const rowOf = focused?.closest<HTMLElement>('[data-testid="worklog-row"]')
        const box = document.querySelector('[data-view="timelog"]')!.getBoundingClientRect()
        const own = focused?.getBoundingClientRect()
        return {
          id: rowOf?.dataset.entryId ?? null,
          inView: Boolean(own && own.top >= box.top - 1 && own.bottom <= box.bottom + 1),
        }
      })
      expect(at.id).not.toBeNull()
      expect(at.inView).toBe(true)
      if (visited[visited.length - 1] !== at.id) visited.push(at.id!)
    }
    expect(visited.length).toBe(shown + 6)
    expect(new Set(visited).size).toBe(visited.length)
    await model.screenshot(page, 'timelog-long-month')
  })
})
