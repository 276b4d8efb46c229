// The calendar and goals screens in Chromium against the native core (kolvex-test-host with the fake
// Jira site holding a month of worklogs, when it is built; else the TypeScript model) and the fake
// hosted service with the user's goals and a free day: the month grid shows the logged hours and the
// free day, a free day toggled in the grid reaches the hosted service, and the goals screen's figures
// match the month computed here by hand; screenshots of both screens in light and dark.
import Holidays from 'date-holidays'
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
const ISSUE = { id: '10001', key: 'KOL-1', summary: 'Fix the login page' }
const READY = '[data-testid="splash"], [data-testid="setup-wizard"], [data-testid="main-shell"]'
const H = 3600

let pages: TestPages | null = null
let fake: FakeHosted | null = null
let jira: FakeJira | null = null
let harness: Harness | null = null
const homes: string[] = []

const two = (n: number) => String(n).padStart(2, '0')
const dayKey = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`

/** Jira's date-time text of a local time, with the zone's offset. */
function jiraStarted(d: Date): string {
  const offset = -d.getTimezoneOffset()
  const sign = offset >= 0 ? '+' : '-'
  const abs = Math.abs(offset)
  return `${dayKey(d)}T${two(d.getHours())}:${two(d.getMinutes())}:00.000${sign}${two(Math.floor(abs / 60))}${two(abs % 60)}`
}

/** The month under test: this month's days up to today, each working day with 1 to 3 hours at 09:00. */
function monthPlan(now: Date) {
  const year = now.getFullYear()
  const month = now.getMonth()
  const logged: { day: Date; seconds: number }[] = []
  for (let d = 1; d <= now.getDate(); d += 1) {
    const day = new Date(year, month, d, 9)
    if (day.getDay() === 0 || day.getDay() === 6) continue
    logged.push({ day, seconds: ((d % 3) + 1) * H })
  }
  // The free day: the first weekday of the month (a day with time logged when there is one).
  let free = new Date(year, month, 1)
  while (free.getDay() === 0 || free.getDay() === 6) free = new Date(year, month, free.getDate() + 1)
  // A weekday to toggle in the grid: the last weekday of the month that is not the free day.
  let toggle = new Date(year, month + 1, 0)
  while (toggle.getDay() === 0 || toggle.getDay() === 6 || dayKey(toggle) === dayKey(free))
    toggle = new Date(year, month, toggle.getDate() - 1)
  return { year, month, logged, free: dayKey(free), toggle: dayKey(toggle) }
}

function nativeAt(home: string): NativeBackend {
  return backendAt(home, { issues: [{ issueKey: ISSUE.key, issueId: ISSUE.id, summary: ISSUE.summary }] })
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

describe('calendar and goals against the native core', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['main.html'])
  })

  it.each(['light', 'dark'] as const)(
    'shows the month, toggles a free day into the hosted service, and computes the goals (%s)',
    async (scheme) => {
      const now = new Date()
      const plan = monthPlan(now)
      jira = TEST_HOST
        ? await startFakeJira(fakeJiraExecutable(TEST_HOST), {
            users: [{ accountId: 'acc-ada', displayName: 'Ada Example', emailAddress: EMAIL, apiToken: 'jira-secret' }],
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
            worklogs: plan.logged.map(({ day, seconds }, i) => ({
              id: String(30000 + i),
              issue: ISSUE.key,
              author: 'acc-ada',
              started: jiraStarted(day),
              timeSpentSeconds: seconds,
            })),
          })
        : null
      fake = await startFakeHosted({ quiet: true })
      const { id } = fake.addUser({ email: EMAIL, password: PASSWORD })
      fake.seed({
        credentials: {
          [id]: { atlassian_url: jira?.origin ?? 'https://acme.atlassian.net', email: EMAIL, token: 'jira-secret' },
        },
        rows: {
          goals: [{ id, daily_hours: 8, working_days: 62, updated_at: '2026-01-01T00:00:00+00:00' }],
          free_days: [{ user_id: id, day: plan.free }],
        },
      })
      const home = mkdtempSync(join(tmpdir(), 'kolvex-calendar-e2e-'))
      homes.push(home)
      harness = await createHarness({ backend: nativeAt(home), site: pages!, colorScheme: scheme })
      if (!TEST_HOST) {
        // The model has no Jira behind it: the same month goes in as worklogs of the local store.
        for (const { day, seconds } of plan.logged)
          await harness.backend.call(
            'create_worklog',
            { issueId: ISSUE.id, startedAtMs: day.getTime(), durationSec: seconds, comment: null },
            () => {},
          )
      }
      const page: Page = await harness.open(
        `${pages!.url('main.html')}?hosted=${encodeURIComponent(fake.url)}&key=${fake.anonKey}`,
        READY,
      )
      await signInThroughWizard(page, EMAIL, PASSWORD)
      await page.getByRole('button', { name: 'Calendar' }).click()

      // The month grid: each day's hours, the free day marked.
      const card = (key: string) => page.locator(`[data-day-card="${key}"]`)
      for (const { day, seconds } of plan.logged) {
        await expect
          .poll(() => card(dayKey(day)).getByTestId('day-hours').textContent(), { timeout: 20_000 })
          .toBe(`${seconds / H}h`)
      }
      await expect.poll(() => card(plan.free).textContent()).toContain('Free')
      const total = plan.logged.reduce((sum, e) => sum + e.seconds, 0)
      await expect.poll(() => page.getByTestId('calendar-total').textContent()).toBe(`${total / H}h`)
      await harness.screenshot(page, `calendar-month-${scheme}`)

      // A free day toggled from the context menu reaches the hosted service.
      await card(plan.toggle).click({ button: 'right' })
      await page.getByRole('menuitem', { name: 'Mark as free day' }).click()
      await expect
        .poll(() => (fake!.rows.get('free_days') ?? []).map((row) => row.day).sort())
        .toEqual([plan.free, plan.toggle].sort())
      await expect.poll(() => card(plan.toggle).textContent()).toContain('Free')

      // The drawer of a day with time.
      const first = plan.logged[0]
      if (first) {
        await card(dayKey(first.day)).click()
        await page.getByTestId('day-detail-drawer').getByTestId('day-entry').first().waitFor()
        await page.waitForTimeout(400)
        await harness.screenshot(page, `calendar-drawer-${scheme}`)
        await page.getByText('Calendar overview').click()
      }
      await page.getByRole('button', { name: 'Yearly' }).click()
      await page.locator('[data-month-card]').first().waitFor()
      await page.waitForTimeout(600)
      await harness.screenshot(page, `calendar-year-${scheme}`)

      // The goals: computed here from the calendar of the region the page uses.
      const region = await harness.backend.call('get_region_code', {}, () => {})
      const code =
        region.ok && typeof region.value === 'string' && /^[A-Za-z]{2}$/.test(region.value.trim())
          ? region.value.trim().toUpperCase()
          : 'CZ'
      const holidays = new Set(
        new Holidays(code)
          .getHolidays(plan.year)
          .filter((h) => h.type === 'public')
          .map((h) => h.date.slice(0, 10)),
      )
      const freeDays = new Set([plan.free, plan.toggle])
      let workingDays = 0
      let elapsed = 0
      for (let d = 1; d <= new Date(plan.year, plan.month + 1, 0).getDate(); d += 1) {
        const day = new Date(plan.year, plan.month, d)
        const key = dayKey(day)
        if (day.getDay() === 0 || day.getDay() === 6 || holidays.has(key) || freeDays.has(key)) continue
        workingDays += 1
        if (d <= now.getDate()) elapsed += 1
      }
      const hm = (seconds: number) => `${Math.floor(seconds / H)}h ${Math.floor((seconds % H) / 60)}m`
      await page.getByRole('button', { name: 'Goals' }).click()
      const text = (id: string) => page.getByTestId(id).textContent()
      await expect
        .poll(() => text('goals-pill'), { timeout: 10_000 })
        .toBe(`${elapsed} / ${workingDays} work days elapsed`)
      expect(await text('figure-expected')).toBe(hm(elapsed * 8 * H))
      expect(await text('figure-logged')).toBe(hm(total))
      const difference = total - elapsed * 8 * H
      expect(await text('figure-difference')).toBe(`${difference >= 0 ? '+' : '\u2212'}${hm(Math.abs(difference))}`)
      expect(await text('figure-remaining')).toBe(String(workingDays - elapsed))
      await page.locator('[data-testid="pace-chart"] svg path.recharts-line-curve').first().waitFor()
      await harness.screenshot(page, `goals-${scheme}`)
    },
  )
})
