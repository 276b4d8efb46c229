// Benchmark (run: `npx vitest run --project chromium-bench tools/bench/reports.measure.ts`; never part
// of the test run): the reports screen in Chromium over a year of 2,000 worklogs on 60 issues, the
// TypeScript model as the native side, production builds of the libraries.
//  - mount: from the press that opens the screen (this month, its entries already read) to the first
//    frame with the chart's bars and the issue table;
//  - "This year": from the press on the option to the first frame with the year's chart (over 100 day
//    bands) and table; the first pick reads the year from the native side, later ones from the cache.
// Target: under 300 ms.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, it } from 'vitest'
import { modelBackend } from '../../e2e/backend'
import { closeBrowser, createHarness, type Harness } from '../../e2e/harness'
import { buildTestPages, type TestPages } from '../../e2e/testPages'
import { PROFILE_DIR, profiled, traced } from './profile'

const ISSUES = Array.from({ length: 60 }, (_, i) => ({ issueKey: `KV-${i + 1}`, issueId: String(10_000 + i), summary: `Issue ${i + 1} of the year`, statusCategory: i % 9 === 0 ? 'done' : 'indeterminate' }))
const WORKLOGS = 2_000
const ROUNDS = Number(process.env.KOLVEX_BENCH_ROUNDS ?? 7)

let pages: TestPages | null = null
let harness: Harness | null = null
const mount: number[] = []
const yearCold: number[] = []
const yearWarm: number[] = []
const longTasks: number[] = []

const record = process.env.KOLVEX_BENCH_TRACE ? traced : profiled

/** Arms the page: the press starts the clock, the first frame where `ready()` holds stops it. */
async function arm(page: Page, ready: string): Promise<void> {
  await page.evaluate((test) => {
    const w = window as unknown as { __kvStart: number; __kvDone: number | null; __kvLong: [number, number][] }
    w.__kvDone = null
    w.__kvLong = []
    const done = new Function(`return (${test})`) as () => boolean
    const watch = new MutationObserver(() => {
      if (w.__kvDone === null && done()) {
        w.__kvDone = -1
        requestAnimationFrame(() => { w.__kvDone = performance.now() })
        watch.disconnect()
      }
    })
    watch.observe(document.body, { childList: true, subtree: true, attributes: true })
    document.addEventListener('mousedown', () => { w.__kvStart = performance.now() }, { once: true, capture: true })
  }, ready)
}

async function measured(page: Page, name: string, press: () => Promise<void>): Promise<number> {
  const run = async () => {
    await press()
    return (await (await page.waitForFunction(() => {
      const w = window as unknown as { __kvStart: number; __kvDone: number | null; __kvLong: [number, number][] }
      return typeof w.__kvDone === 'number' && w.__kvDone > 0
        ? { took: w.__kvDone - w.__kvStart, long: w.__kvLong.filter(([at]) => at >= w.__kvStart).reduce((s, [, d]) => s + d, 0) }
        : false
    }, null, { timeout: 60_000 })).jsonValue()) as { took: number; long: number }
  }
  const result = name ? await record(page, name, run) : await run()
  longTasks.push(result.long)
  return result.took
}

const CHART_AND_TABLE = (bands: number) =>
  `document.querySelectorAll('[data-band]').length > ${bands} && document.querySelectorAll('.recharts-bar-rectangle').length > 0 && !!document.querySelector('[data-testid="issue-breakdown"]')`

async function pickPeriod(page: Page, label: string, ready: string, name: string): Promise<number> {
  await page.locator('input[aria-label="Period"]').click()
  await page.getByRole('option', { name: label, exact: true }).waitFor()
  await page.waitForTimeout(300)
  await arm(page, ready)
  return measured(page, name, () => page.getByRole('option', { name: label, exact: true }).click())
}

describe('reports screen over a year', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['day-reports.html'], { production: true, minify: !PROFILE_DIR })
    harness = await createHarness({ backend: modelBackend({ issues: ISSUES, config: { baseUrl: 'https://acme.atlassian.net', email: 'ann@example.com', apiToken: 't', hourlyRate: 40, currency: 'EUR' } }), site: pages })
    await harness.context.addInitScript(`(() => {
      window.__kvLong = [];
      new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__kvLong.push([e.startTime, e.duration]); }).observe({ type: 'longtask', buffered: false });
    })();`)
    const now = new Date()
    const first = new Date(now.getFullYear(), 0, 1).getTime()
    const span = now.getTime() - first - 3_600_000
    for (let i = 0; i < WORKLOGS; i += 1) {
      const start = first + Math.floor((span * i) / WORKLOGS)
      const answer = await harness.backend.call('create_worklog', { issueId: ISSUES[i % 60]!.issueId, startedAtMs: start, durationSec: 900 + (i % 8) * 300, comment: i % 3 === 0 ? `Note ${i}` : null }, () => {})
      if (!answer.ok) throw new Error(String(answer.error))
    }
  }, 180_000)

  afterAll(async () => {
    const stats = (values: number[]) => {
      const sorted = [...values].sort((a, b) => a - b)
      const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]?.toFixed(1)
      return `n=${sorted.length} median ${at(0.5)} ms, p95 ${at(0.95)} ms, max ${sorted[sorted.length - 1]?.toFixed(1)} ms`
    }
    console.log(`\nReports, ${WORKLOGS} worklogs of this year on ${ISSUES.length} issues:`)
    console.log(`  mount (this month, read)      ${stats(mount)}`)
    console.log(`  "This year", first pick       ${stats(yearCold)}`)
    console.log(`  "This year", again            ${stats(yearWarm)}`)
    console.log(`  long tasks in those stretches ${stats(longTasks)}`)
    await harness?.close()
    await pages?.close()
    await closeBrowser()
  })

  it(`mounts the screen and switches to the year ${ROUNDS} times`, async () => {
    const page = await harness!.open(`${pages!.url('day-reports.html')}?view=reports&toggle=1`, '[data-testid="toggle-reports"]')
    await page.setViewportSize({ width: 1100, height: 720 })
    const toggle = page.getByTestId('toggle-reports')
    // This month read once, so that rounds measure the screen and not the first read.
    await toggle.click()
    await page.waitForSelector('[data-testid="issue-breakdown"]', { timeout: 60_000 })
    for (let round = 0; round < ROUNDS; round += 1) {
      await toggle.click()
      await page.waitForSelector('[data-testid="view-reports"]', { state: 'detached' })
      await page.waitForTimeout(300)
      await arm(page, CHART_AND_TABLE(0))
      mount.push(await measured(page, round === ROUNDS - 1 ? 'reports-mount' : '', () => toggle.click()))
      if (round === 0) yearCold.push(await pickPeriod(page, 'This year', CHART_AND_TABLE(100), 'reports-year-cold'))
      else yearWarm.push(await pickPeriod(page, 'This year', CHART_AND_TABLE(100), round === ROUNDS - 1 ? 'reports-year-warm' : ''))
      await pickPeriod(page, 'This month', `document.querySelectorAll('[data-band]').length < 40 && ${CHART_AND_TABLE(0)}`, '')
    }
    await harness!.screenshot(page, 'reports-year-bench')
    await page.close()
  }, 600_000)
})
