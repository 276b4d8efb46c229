// Benchmark (run: `npx vitest run --project chromium-bench tools/bench/reports.measure.ts`; never part
// of the test run): the reports screen in Chromium over a year of 2,000 worklogs on 60 issues, the
// TypeScript model as the native side, production builds of the libraries.
//  - mount: from the press that opens the screen (this month, its entries already read) to the first
//    frame with the chart's bars and the issue table;
//  - "This year": from the press on the option to the first frame with the year's chart (over 100 day
//    bands) and table; the first pick reads the year from the native side, later ones from the cache.
//    The first pick is also split in two: from the press to the year's answer reaching the page (the
//    read: here the TypeScript model answers in this process, and the answer crosses to the page as a
//    Playwright binding's result), and from that answer to the rendered view; the model's own time to
//    answer is printed beside them.
// Target: under 300 ms.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, it } from 'vitest'
import { modelBackend } from '../../e2e/backend'
import { closeBrowser, createHarness, type Harness } from '../../e2e/harness'
import { buildTestPages, type TestPages } from '../../e2e/testPages'
import { PROFILE_DIR, profiled, traced } from './profile'

const ISSUES = Array.from({ length: 60 }, (_, i) => ({
  issueKey: `KV-${i + 1}`,
  issueId: String(10_000 + i),
  summary: `Issue ${i + 1} of the year`,
  statusCategory: i % 9 === 0 ? 'done' : 'indeterminate',
}))
const WORKLOGS = 2_000
const ROUNDS = Number(process.env.KOLVEX_BENCH_ROUNDS ?? 7)

let pages: TestPages | null = null
let harness: Harness | null = null
const mount: number[] = []
const yearCold: number[] = []
const yearWarm: number[] = []
const longTasks: number[] = []
const yearPosted: number[] = []
const yearWait: number[] = []
const yearRender: number[] = []
const modelAnswer: number[] = []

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
        requestAnimationFrame(() => {
          w.__kvDone = performance.now()
        })
        watch.disconnect()
      }
    })
    watch.observe(document.body, { childList: true, subtree: true, attributes: true })
    document.addEventListener(
      'mousedown',
      () => {
        w.__kvStart = performance.now()
      },
      { once: true, capture: true },
    )
  }, ready)
}

async function measured(page: Page, name: string, press: () => Promise<void>): Promise<number> {
  const run = async () => {
    await press()
    return (await (
      await page.waitForFunction(
        () => {
          const w = window as unknown as { __kvStart: number; __kvDone: number | null; __kvLong: [number, number][] }
          return typeof w.__kvDone === 'number' && w.__kvDone > 0
            ? {
                took: w.__kvDone - w.__kvStart,
                long: w.__kvLong.filter(([at]) => at >= w.__kvStart).reduce((s, [, d]) => s + d, 0),
                answered:
                  (window as unknown as { __kvAnswers: [number, number][] }).__kvAnswers
                    .filter(([at]) => at >= w.__kvStart && at <= (w.__kvDone as number))
                    .map(([at, posted]) => [posted - w.__kvStart, at - w.__kvStart])
                    .pop() ?? null,
              }
            : false
        },
        null,
        { timeout: 60_000 },
      )
    ).jsonValue()) as { took: number; long: number; answered: [number, number] | null }
  }
  const result = name ? await record(page, name, run) : await run()
  longTasks.push(result.long)
  lastAnswered =
    result.answered === null
      ? null
      : { posted: result.answered[0], wait: result.answered[1], render: result.took - result.answered[1] }
  return result.took
}

/** The split of the last measured stretch at its last range answer (null when it read nothing). */
let lastAnswered: { posted: number; wait: number; render: number } | null = null

// Drawn: no placeholder left (the chart is laid out under its placeholder while the period loads),
// the bands and bars, and the issue table.
const CHART_AND_TABLE = (bands: number) =>
  `!document.querySelector('[data-testid="view-reports"] .mantine-Skeleton-root') && document.querySelectorAll('[data-band]').length > ${bands} && document.querySelectorAll('[data-bar]').length > 0 && !!document.querySelector('[data-testid="issue-breakdown"]')`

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
    const backend = modelBackend({
      issues: ISSUES,
      config: {
        baseUrl: 'https://acme.atlassian.net',
        email: 'ann@example.com',
        apiToken: 't',
        hourlyRate: 40,
        currency: 'EUR',
      },
    })
    // The model's own time to answer a range read, apart from the crossing to the page. The answer
    // crosses as its JSON text, as the shell sends it (an object would go through Playwright's own
    // serialisation, which for a year of worklogs costs more than the read itself).
    const call = backend.call
    backend.call = async (cmd, args, send) => {
      const began = performance.now()
      const answer = await call(cmd, args, send)
      if (cmd === 'get_worklog_range') modelAnswer.push(performance.now() - began)
      return JSON.stringify(answer) as unknown as typeof answer
    }
    harness = await createHarness({ backend, site: pages })
    await harness.context.addInitScript(`(() => {
      window.__kvLong = [];
      new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__kvLong.push([e.startTime, e.duration]); }).observe({ type: 'longtask', buffered: false });
      // When each range read's answer reaches the page (the bridge's call resolves right after).
      window.__kvAnswers = [];
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kolvexIpc;
      if (handler) {
        const post = handler.postMessage;
        handler.postMessage = (message) => {
          const posted = performance.now();
          const reply = post(message);
          if (message && message.cmd === 'get_worklog_range') {
            reply.then(() => { window.__kvAnswers.push([performance.now(), posted]); }, () => {});
          }
          return reply;
        };
      }
    })();`)
    const now = new Date()
    const first = new Date(now.getFullYear(), 0, 1).getTime()
    const span = now.getTime() - first - 3_600_000
    for (let i = 0; i < WORKLOGS; i += 1) {
      const start = first + Math.floor((span * i) / WORKLOGS)
      const answer = await call(
        'create_worklog',
        {
          issueId: ISSUES[i % 60]!.issueId,
          startedAtMs: start,
          durationSec: 900 + (i % 8) * 300,
          comment: i % 3 === 0 ? `Note ${i}` : null,
        },
        () => {},
      )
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
    console.log(`    press to the read's call     ${stats(yearPosted)}`)
    console.log(`    press to the year's answer   ${stats(yearWait)}`)
    console.log(`    answer to rendered view     ${stats(yearRender)}`)
    console.log(`    the model's own answer      ${stats(modelAnswer)} (every range read)`)
    console.log(`  "This year", again            ${stats(yearWarm)}`)
    console.log(`  long tasks in those stretches ${stats(longTasks)}`)
    await harness?.close()
    await pages?.close()
    await closeBrowser()
  })

  it(`mounts the screen and switches to the year ${ROUNDS} times`, async () => {
    for (let round = 0; round < ROUNDS; round += 1) {
      // A fresh page each round: its cache holds this month only, so that every round has a first pick.
      const page = await harness!.open(
        `${pages!.url('day-reports.html')}?view=reports&toggle=1`,
        '[data-testid="toggle-reports"]',
      )
      await page.setViewportSize({ width: 1100, height: 720 })
      const toggle = page.getByTestId('toggle-reports')
      // This month read once, so that the mount measures the screen and not the first read.
      await toggle.click()
      await page.waitForSelector('[data-testid="issue-breakdown"]', { timeout: 60_000 })
      await toggle.click()
      await page.waitForSelector('[data-testid="view-reports"]', { state: 'detached' })
      await page.waitForTimeout(300)
      await arm(page, CHART_AND_TABLE(0))
      const last = round === ROUNDS - 1
      mount.push(await measured(page, last ? 'reports-mount' : '', () => toggle.click()))
      yearCold.push(await pickPeriod(page, 'This year', CHART_AND_TABLE(100), last ? 'reports-year-cold' : ''))
      if (lastAnswered) {
        yearPosted.push(lastAnswered.posted)
        yearWait.push(lastAnswered.wait)
        yearRender.push(lastAnswered.render)
      }
      await pickPeriod(
        page,
        'This month',
        `document.querySelectorAll('[data-band]').length < 40 && ${CHART_AND_TABLE(0)}`,
        '',
      )
      yearWarm.push(await pickPeriod(page, 'This year', CHART_AND_TABLE(100), last ? 'reports-year-warm' : ''))
      if (last) {
        // The year with a day's tooltip, to look at.
        await page.locator('[data-bar]').nth(120).hover()
        await page.waitForTimeout(200)
        await harness!.screenshot(page, 'reports-year-bench')
      }
      await page.close()
    }
  }, 600_000)
})
