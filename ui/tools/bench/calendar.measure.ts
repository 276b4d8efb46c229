// Benchmark (run: `npm run bench:main-window` runs every Chromium measurement; never part of the test
// run): in Chromium, the calendar's year grid drawn for the first time over 6,000 worklogs of this
// year (from the press on "Yearly" to the first frame with all month cards, the entries already read),
// and one region's public holidays of a year computed (the first with the library's load, then warm).
// The native side is the TypeScript model, seeded through the harness.
import { afterAll, beforeAll, describe, it } from 'vitest'
import { modelBackend } from '../../e2e/backend'
import { closeBrowser, createHarness, type Harness } from '../../e2e/harness'
import { buildTestPages, type TestPages } from '../../e2e/testPages'

const ENTRIES = 6_000
const ROUNDS = Number(process.env.KOLVEX_BENCH_ROUNDS ?? 7)
const ISSUES = Array.from({ length: 40 }, (_, i) => ({
  issueKey: `KV-${i + 1}`,
  issueId: String(10_000 + i),
  summary: `Issue ${i + 1}`,
}))

let pages: TestPages | null = null
let harness: Harness | null = null

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!
const line = (name: string, values: number[]) =>
  console.log(
    `${name}: median ${median(values).toFixed(1)} ms, min ${Math.min(...values).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms (${values.length} rounds)`,
  )

describe('calendar in Chromium', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['calendar.html'])
  })
  afterAll(async () => {
    await harness?.close()
    await pages?.close()
    await closeBrowser()
  })

  it('times the year grid over 6,000 worklogs and the holiday computation', async () => {
    const backend = modelBackend({
      issues: ISSUES,
      config: { baseUrl: 'https://kv.example', email: 'ada@example.com', apiToken: 't' },
    })
    const now = new Date()
    const first = new Date(now.getFullYear(), 0, 1).getTime()
    const span = now.getTime() - first - 3_600_000
    for (let i = 0; i < ENTRIES; i += 1) {
      const started = first + Math.floor((span * i) / ENTRIES)
      await backend.call(
        'create_worklog',
        { issueId: ISSUES[i % ISSUES.length]!.issueId, startedAtMs: started, durationSec: 900, comment: null },
        () => {},
      )
    }
    const yearGrid: number[] = []
    for (let round = 0; round < ROUNDS; round += 1) {
      harness = await createHarness({ backend, site: pages! })
      await harness.context
        .pages()[0]
        ?.close()
        .catch(() => {})
      const page = await harness.open(pages!.url('calendar.html'), '[data-day-card]')
      await page.emulateMedia({ reducedMotion: 'reduce' })
      // The year's entries are read while the month shows; the timing starts once they are in.
      await page.waitForFunction(() => !document.querySelector('[data-testid="card-skeleton"]'))
      await page.waitForTimeout(1_500)
      yearGrid.push(await page.evaluate(() => window.__kolvexCalendar!.yearGridFirstRender()))
      const cold = await page.evaluate(() => window.__kolvexCalendar!.holidays('DE', 2025, true))
      const warm: number[] = []
      for (const year of [2026, 2027, 2028, 2029, 2030])
        warm.push((await page.evaluate(([y]) => window.__kolvexCalendar!.holidays('DE', y!, false), [year])).ms)
      if (round === 0)
        console.log(`holidays DE 2025 with the library's load: ${cold.ms.toFixed(1)} ms (${cold.count} days)`)
      line(`holidays DE one year, warm (round ${round + 1})`, warm)
      await harness.close()
      harness = null
    }
    line(`year grid first render, ${ENTRIES} worklogs`, yearGrid)
  })
})
