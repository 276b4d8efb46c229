// The data layer in Chromium against the real native core (kolvex-test-host) and the fake Jira site
// as a process: a worklog created through the hooks while Jira refuses connections waits in the
// native queue, reaches Jira once when it is back, and the page's pending count follows.
import type { Page } from 'playwright-core'
import { describe, expect, it } from 'vitest'
import { seedIssue, TEST_HOST, nativeCoreFixture } from './nativeCore'

const core = nativeCoreFixture({
  issues: [seedIssue('10001', 'KOL-1', 'Fix the login page')],
  pages: ['data-layer.html'],
})

describe.skipIf(!TEST_HOST)('the data layer against the native core', () => {
  async function pending(page: Page): Promise<string> {
    return (await page.textContent('[data-testid="pending"]')) ?? ''
  }

  it('books a worklog made while Jira refuses connections once Jira is back, and the pending count goes 1 to 0', async () => {
    const { harness, jira } = await core.connect()
    const page = await harness.open(core.pages.url('data-layer.html'), '[data-testid="data-layer"]')
    await page.waitForFunction(() => typeof window.__kolvexCreateWorklog === 'function')
    expect(await pending(page)).toBe('0')

    await jira.stop()
    const started = Date.UTC(2026, 2, 2, 9, 0)
    await page.evaluate(
      (startedAtMs) =>
        window.__kolvexCreateWorklog!({ issueId: '10001', startedAtMs, durationSec: 1_800, comment: 'offline work' }),
      started,
    )
    await page.waitForFunction(() => document.querySelector('[data-testid="pending"]')?.textContent === '1')
    // It stays waiting while Jira is away (the native side keeps trying).
    await page.waitForTimeout(1_000)
    expect(await pending(page)).toBe('1')
    expect(harness.callsOf('create_worklog').map((call) => call.args)).toEqual([
      { issueId: '10001', startedAtMs: started, durationSec: 1_800, comment: 'offline work' },
    ])

    await jira.start()
    await page.waitForFunction(() => document.querySelector('[data-testid="pending"]')?.textContent === '0', null, {
      timeout: 30_000,
    })
    const posts = (await jira.requests()).filter(
      (request) => request.method === 'POST' && /\/issue\/[^/]+\/worklog/.test(request.target),
    )
    expect(posts).toHaveLength(1)
    const booked = (await jira.worklogs()).filter((worklog) => worklog.issueId === '10001')
    expect(booked).toMatchObject([
      { timeSpentSeconds: 1_800, started: expect.stringMatching(/^2026-03-02T09:00:00/), author: 'acc-ann' },
    ])
    // Nothing more is sent later.
    await page.waitForTimeout(1_000)
    expect((await jira.requests()).filter((request) => request.method === 'POST')).toHaveLength(1)
    await harness.screenshot(page, 'data-layer-pending-cleared')
  })
})
