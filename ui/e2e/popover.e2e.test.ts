// The popover page in Chromium against the real native core (kolvex-test-host) and the fake Jira site:
// a start from a recent issue reaches a second page of the same context through its own timer poll,
// and the stop books one worklog in Jira. Screenshots of the popover in light and dark.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import type { Json } from '../shared/bridge/types'
import type { NativeBackend } from './backend'
import type { FakeJira } from './fakeJira'
import { seedIssue, TEST_HOST, nativeCoreFixture } from './nativeCore'

const POPOVER_READY = '[data-testid="tray-popover"]'

const core = nativeCoreFixture({
  issues: [
    seedIssue('10001', 'KOL-1', 'Fix the login page'),
    seedIssue('10002', 'KOL-2', 'Write the release notes', 'new'),
  ],
  pages: ['data-layer.html'],
})

async function call(backend: NativeBackend, cmd: string, args: Json = {}): Promise<unknown> {
  const answer = await backend.call(cmd, args, () => {})
  if (!answer.ok) throw new Error(`${cmd}: ${String(answer.error)}`)
  return answer.value
}

async function worklogsOf(jira: FakeJira, issueId: string): Promise<Record<string, unknown>[]> {
  return (await jira.worklogs()).filter((worklog) => worklog.issueId === issueId)
}

async function timerOn(page: Page): Promise<string> {
  return (await page.textContent('[data-testid="timer"]')) ?? ''
}

describe.skipIf(!TEST_HOST)('the popover against the native core', () => {
  it('starts from a recent issue, a second page sees the timer within a second, and the stop books one worklog', async () => {
    const { harness, jira } = await core.connect({ serve: 'product' })
    const { backend } = harness
    await call(backend, 'upsert_issues_batch', {
      issues: [
        { issueKey: 'KOL-1', issueId: '10001', summary: 'Fix the login page', statusCategory: 'indeterminate' },
        { issueKey: 'KOL-2', issueId: '10002', summary: 'Write the release notes', statusCategory: 'new' },
      ],
    })
    // Yesterday's work on KOL-1 makes it a recent issue.
    const yesterday = new Date()
    yesterday.setDate(yesterday.getDate() - 1)
    yesterday.setHours(9, 0, 0, 0)
    await call(backend, 'create_worklog', {
      issueId: '10001',
      startedAtMs: yesterday.getTime(),
      durationSec: 1_800,
      comment: null,
    })
    await expect.poll(() => worklogsOf(jira, '10001'), { timeout: 20_000 }).toHaveLength(1)
    await call(backend, 'set_daily_goal', { hours: 8 })

    const popover = await harness.open('popover.html', POPOVER_READY)
    await popover.setViewportSize({ width: 400, height: 560 })
    await popover.waitForSelector('[data-testid="issue-row"][data-key="KOL-1"][data-action="start"]')
    await popover.waitForSelector('[data-testid="today-goal"]')
    await harness.screenshot(popover, 'popover-idle-light')

    // A second page of the same context, with its own query cache and timer poll.
    const other = await harness.context.newPage()
    await other.goto(`${core.pages.origin}/${core.pages.url('data-layer.html')}`)
    await other.waitForFunction(() => document.querySelector('[data-testid="timer"]')?.textContent === 'idle')

    await popover.click('[data-testid="issue-row"][data-key="KOL-1"]')
    await popover.waitForSelector('[data-testid="timer-card"][data-state="running"]')
    const shownAt = Date.now()
    await other.waitForFunction(() => document.querySelector('[data-testid="timer"]')?.textContent === 'KOL-1', null, {
      timeout: 5_000,
    })
    const seenAfterMs = Date.now() - shownAt
    console.info(`[popover e2e] second page saw the timer ${seenAfterMs} ms after the popover showed it`)
    expect(seenAfterMs).toBeLessThanOrEqual(1_000)
    expect(harness.callsOf('start_timer').map((c) => c.args)).toEqual([
      { issueKey: 'KOL-1', issueId: '10001', startedAtMs: null, comment: null },
    ])
    expect(await timerOn(other)).toBe('KOL-1')
    expect(await popover.textContent('[data-testid="timer-title"]')).toBe('Fix the login page')

    // A run of two minutes, so that the stop books it.
    await call(backend, 'update_timer_start', { startedAtMs: Date.now() - 125_000 })
    await popover.waitForFunction(() =>
      /^00:02:0\d$/.test(document.querySelector('[data-testid="timer-elapsed"]')?.textContent ?? ''),
    )
    await popover.fill('[data-testid="timer-note"]', 'Reviewed the form')
    await popover.locator('[data-testid="timer-note"]').blur()
    await harness.screenshot(popover, 'popover-running-light')
    await popover.evaluate(() => {
      localStorage.setItem('kolvex-color-scheme', 'dark')
      window.dispatchEvent(new StorageEvent('storage', { key: 'kolvex-color-scheme', newValue: 'dark' }))
    })
    await popover.waitForFunction(() => document.documentElement.getAttribute('data-mantine-color-scheme') === 'dark')
    await harness.screenshot(popover, 'popover-running-dark')

    await popover.click('[data-testid="stop-timer"]')
    await popover.waitForSelector('[data-testid="toast"]:has-text("Worklog saved")')
    await popover.waitForSelector('[data-testid="timer-card"][data-state="idle"]')
    await other.waitForFunction(() => document.querySelector('[data-testid="timer"]')?.textContent === 'idle')
    await expect.poll(() => worklogsOf(jira, '10001'), { timeout: 20_000 }).toHaveLength(2)
    const booked = (await worklogsOf(jira, '10001')).filter((worklog) => worklog.timeSpentSeconds !== 1_800)
    expect(booked).toMatchObject([{ author: 'acc-ann', timeSpentSeconds: expect.any(Number) }])
    expect(booked[0]!.timeSpentSeconds as number).toBeGreaterThanOrEqual(120)
    expect(booked[0]!.timeSpentSeconds as number).toBeLessThan(180)
    // Today's total counts the booked run once the page's range poll has read it.
    await popover.waitForFunction(
      () => /^2m \/ 8h$/.test(document.querySelector('[data-testid="today-goal-text"]')?.textContent ?? ''),
      null,
      { timeout: 20_000 },
    )
    await harness.screenshot(popover, 'popover-idle-dark')
    // Nothing more reaches Jira later.
    await popover.waitForTimeout(1_000)
    expect(
      (await jira.requests()).filter(
        (request) => request.method === 'POST' && /\/issue\/[^/]+\/worklog/.test(request.target),
      ),
    ).toHaveLength(2)
    expect(harness.callsOf('stop_timer')).toHaveLength(1)
    await other.close()
  })
})
