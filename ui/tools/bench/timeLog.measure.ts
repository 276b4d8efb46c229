// Benchmark (run: `npx vitest run --project chromium-bench tools/bench/timeLog.measure.ts`; never part of
// the test run): the time log over a month of 2,000 worklogs on 60 issues, in Chromium, signed in
// against the fake hosted service with the TypeScript model as the native side.
//  - render: from the press on "This Month" (and from the option's click, when the view learns of the
//    pick) to the first frame that shows the list, with the main thread's long tasks of that stretch
//    (the answer itself is in the page's cache: it was read once before the rounds);
//  - scrolling: frame times while the view scrolls down 40 px a frame for three seconds, and the same
//    frame loop for three seconds without scrolling (the frames the machine misses on its own), and
//    the processor time the browser's processes spent per frame in each loop.
// Target: under 200 ms to render; no frame over 16 ms while scrolling.
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, it } from 'vitest'
import { modelBackend } from '../../e2e/backend'
import { closeBrowser, createHarness, type Harness } from '../../e2e/harness'
import { buildTestPages, type TestPages } from '../../e2e/testPages'
import { startFakeHosted, type FakeHosted } from '../fake-hosted/server.mjs'
import { PROFILE_DIR, profiled, traced } from './profile'
import { signInThroughWizard } from '../../e2e/firstRun'

const EMAIL = 'bench@example.com'
const PASSWORD = 'bench-pw'
const ISSUES = Array.from({ length: 60 }, (_, i) => ({
  issueKey: `KV-${i + 1}`,
  issueId: String(10_000 + i),
  summary: `Issue number ${i + 1} of the month`,
  statusCategory: i % 9 === 0 ? 'done' : 'indeterminate',
}))
const WORKLOGS = 2_000
const ROUNDS = Number(process.env.KOLVEX_BENCH_ROUNDS ?? 5)

let pages: TestPages | null = null
let fake: FakeHosted | null = null
let harness: Harness | null = null
const render: number[] = []
const picked: number[] = []
const longTasks: number[] = []
const frames: number[] = []
const idleFrames: number[] = []
let blankFrames = 0
// Processor time of the browser's processes over each loop, per frame: unlike the frame times, it
// hardly moves with the machine's load (a busy machine delays the frames, not the work in them).
const cpuPerFrame: Record<'idle' | 'scrolling', Record<string, number>> = { idle: {}, scrolling: {} }

const READY_FOR_MONTH = `(() => {
  window.__kvLong = [];
  new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__kvLong.push([e.startTime, e.duration]); }).observe({ type: 'longtask', buffered: false });
})();`

async function choose(page: Page, label: string): Promise<void> {
  await page.getByTestId('preset-select').click()
  await page.getByRole('option', { name: label, exact: true }).click()
}

describe('time log over a month', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['main.html'], { production: true, minify: !PROFILE_DIR })
    fake = await startFakeHosted({ quiet: true })
    const user = fake.addUser({ email: EMAIL, password: PASSWORD })
    // The vault keeps the Jira connection, so the first run restores it without the credentials form.
    fake.seed({ credentials: { [user.id]: { atlassian_url: 'https://acme.atlassian.net', email: EMAIL, token: 't' } } })
    harness = await createHarness({
      backend: modelBackend({
        issues: ISSUES,
        config: { baseUrl: 'https://acme.atlassian.net', email: EMAIL, apiToken: 't' },
      }),
      site: pages,
    })
    await harness.context.addInitScript(READY_FOR_MONTH)
    const now = new Date()
    const days = new Date(now.getFullYear(), now.getMonth() + 1, 0).getDate()
    for (let i = 0; i < WORKLOGS; i += 1) {
      const day = 1 + (i % days)
      const start = new Date(now.getFullYear(), now.getMonth(), day, 7 + ((i * 7) % 12), (i * 13) % 60).getTime()
      const answer = await harness.backend.call(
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
    console.log(`\nTime log, ${WORKLOGS} worklogs on ${ISSUES.length} issues, "This Month":`)
    console.log(`  press to rendered frame   ${stats(render)}`)
    console.log(`  pick to rendered frame    ${stats(picked)}`)
    console.log(`  long tasks in that time   ${stats(longTasks)}`)
    // At 60 Hz frames come 16.67 ms apart and their times jitter by a few tenths of a millisecond: a
    // frame the page missed shows as about 33 ms, so "over 20 ms" counts the missed ones.
    const over = (values: number[]) =>
      `over 16.7 ms: ${values.filter((f) => f > 16.7).length}, over 20 ms (missed): ${values.filter((f) => f > 20).length}`
    console.log(`  scrolling frame times     ${stats(frames)}; ${over(frames)}`)
    console.log(`  frames with nothing drawn in the middle of the view: ${blankFrames}`)
    console.log(`  same loop, not scrolling  ${stats(idleFrames)}; ${over(idleFrames)}`)
    const cpu = (byType: Record<string, number>) =>
      Object.entries(byType)
        .filter(([, ms]) => ms >= 0.05)
        .map(([type, ms]) => `${type} ${ms.toFixed(1)}`)
        .join(', ')
    console.log(
      `  processor time per frame  scrolling: ${cpu(cpuPerFrame.scrolling)} ms; not scrolling: ${cpu(cpuPerFrame.idle)} ms`,
    )
    await harness?.close()
    await pages?.close()
    await fake?.close()
    await closeBrowser()
  })

  it(`renders the month ${ROUNDS} times and scrolls it`, async () => {
    const page = await harness!.context.newPage()
    await page.setViewportSize({ width: 1100, height: 720 })
    await page.goto(
      `${pages!.origin}/${pages!.url('main.html')}?hosted=${encodeURIComponent(fake!.url)}&key=${fake!.anonKey}`,
    )
    await signInThroughWizard(page, EMAIL, PASSWORD)
    await page.waitForSelector('[data-testid="view-timelog"]')
    // Warm the range once, so that rounds measure the view and not the first read.
    await choose(page, 'This Month')
    await page.waitForSelector('[data-testid="timelog-groups"]', { timeout: 60_000 })

    for (let round = 0; round < ROUNDS; round += 1) {
      await choose(page, 'Today')
      await page.waitForSelector('[data-testid="timelog-groups"]', { state: 'detached' })
      // The list opened first: the stretch starts at the press on the option, not at the click that
      // opens the list (its transition and the driver's search for the option are not the view's).
      await page.getByTestId('preset-select').click()
      await page.getByRole('option', { name: 'This Month', exact: true }).waitFor()
      await page.waitForTimeout(300)
      await page.evaluate(() => {
        const w = window as unknown as { __kvStart: number; __kvDone: number | null; __kvLong: [number, number][] }
        w.__kvDone = null
        w.__kvLong = []
        const watch = new MutationObserver(() => {
          if (w.__kvDone === null && document.querySelector('[data-testid="timelog-groups"]')) {
            w.__kvDone = -1
            requestAnimationFrame(() => {
              w.__kvDone = performance.now()
            })
            watch.disconnect()
          }
        })
        watch.observe(document.body, { childList: true, subtree: true })
        document.addEventListener(
          'mousedown',
          () => {
            w.__kvStart = performance.now()
          },
          { once: true, capture: true },
        )
        document.addEventListener(
          'click',
          () => {
            ;(w as unknown as { __kvPick: number }).__kvPick = performance.now()
          },
          { once: true, capture: true },
        )
      })
      const result = await (process.env.KOLVEX_BENCH_TRACE ? traced : profiled)(
        page,
        round === ROUNDS - 1 ? 'timelog-render' : '',
        async () => {
          await page.getByRole('option', { name: 'This Month', exact: true }).click()
          return (await (
            await page.waitForFunction(
              () => {
                const w = window as unknown as {
                  __kvStart: number
                  __kvDone: number | null
                  __kvLong: [number, number][]
                }
                return typeof w.__kvDone === 'number' && w.__kvDone > 0
                  ? {
                      took: w.__kvDone - w.__kvStart,
                      picked: w.__kvDone - (w as unknown as { __kvPick: number }).__kvPick,
                      long: w.__kvLong.filter(([at]) => at >= w.__kvStart).reduce((s, [, d]) => s + d, 0),
                    }
                  : false
              },
              null,
              { timeout: 60_000 },
            )
          ).jsonValue()) as { took: number; picked: number; long: number }
        },
      )
      render.push(result.took)
      picked.push(result.picked)
      longTasks.push(result.long)
    }

    const scrollFor = (step: number) =>
      page.evaluate(async (px) => {
        let box: HTMLElement | null = document.querySelector('[data-testid="view-timelog"]')
        while (box && box.scrollHeight <= box.clientHeight + 1) box = box.parentElement
        if (!box) return { times: [], blank: 0 }
        const times: number[] = []
        let blank = 0
        let last = performance.now()
        const end = last + 3_000
        await new Promise<void>((done) => {
          const step = (now: number) => {
            times.push(now - last)
            last = now
            // Rows must be drawn where the user looks: the middle of the visible part is never empty. (By
            // the items' boxes: while the list scrolls its rows take no pointer, so a hit test misses them.)
            const rect = box!.getBoundingClientRect()
            const middle = rect.top + rect.height / 2
            if (
              px > 0 &&
              ![...document.querySelectorAll('.tl-window-item')].some((item) => {
                const at = item.getBoundingClientRect()
                return at.top <= middle && at.bottom > middle
              })
            )
              blank += 1
            box!.scrollTop += px
            if (now < end) requestAnimationFrame(step)
            else done()
          }
          requestAnimationFrame(step)
        })
        return { times: times.slice(1), blank }
      }, step)
    // The floor: the same frame loop over the same page without scrolling (the machine's own misses).
    // Seconds of processor time by process type (renderer: the page's main, compositor and raster
    // threads; GPU: the display compositor, which draws the frames in software here).
    const browserSession = await page.context().browser()!.newBrowserCDPSession()
    const cpuByType = async () => {
      const { processInfo } = (await browserSession.send('SystemInfo.getProcessInfo')) as {
        processInfo: { type: string; cpuTime: number }[]
      }
      const byType: Record<string, number> = {}
      for (const { type, cpuTime } of processInfo) byType[type] = (byType[type] ?? 0) + cpuTime
      return byType
    }
    const measured = async <T extends { times: number[] }>(
      into: Record<string, number>,
      loop: () => Promise<T>,
    ): Promise<T> => {
      const before = await cpuByType()
      const result = await loop()
      const after = await cpuByType()
      for (const type of Object.keys(after))
        into[type] = (((after[type] ?? 0) - (before[type] ?? 0)) * 1000) / Math.max(1, result.times.length)
      return result
    }
    idleFrames.push(...(await measured(cpuPerFrame.idle, () => scrollFor(0))).times)
    const scrolled = await measured(cpuPerFrame.scrolling, () =>
      (process.env.KOLVEX_BENCH_TRACE ? traced : profiled)(page, 'timelog-scroll', () => scrollFor(40)),
    )
    await browserSession.detach()
    frames.push(...scrolled.times)
    blankFrames += scrolled.blank
    await harness!.screenshot(page, 'timelog-month-bench')
    await page.close()
  }, 600_000)
})
