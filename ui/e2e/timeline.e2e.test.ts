// The day timeline in Chromium on a page of its own, against the TypeScript model of the native side:
// a gap click opens the add-entry preview, a drag draws a range, a Shift-click on an overlap sends one
// worklog update per Jira worklog and none for a draft, and a palette switch recolours the bar in place.
import type { Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { modelBackend } from './backend'
import { closeBrowser, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'

const ISSUE = { issueKey: 'KOL-1', issueId: '10001', summary: 'Fix the login page' }
const CONFIG = { baseUrl: 'https://kv.example', email: 'ann@example.com', apiToken: 'secret' }

let pages: TestPages | null = null
let harness: Harness | null = null

afterEach(async () => {
  const errors = harness?.pageErrors ?? []
  await harness?.close()
  harness = null
  expect(errors).toEqual([])
})

afterAll(async () => {
  await pages?.close()
  await closeBrowser()
})

/** The page with the bar's geometry: x of a local clock time on the shown span 05:30–22:00. */
async function openTimeline(): Promise<{ page: Page; x: (h: number, m?: number) => number; y: number }> {
  harness = await createHarness({ backend: modelBackend({ config: CONFIG, issues: [ISSUE] }), site: pages! })
  const page = await harness.open(pages!.url('timeline.html'), '[data-testid="day-timeline-canvas"]')
  const box = (await page.locator('[data-testid="day-timeline-canvas"]').boundingBox())!
  const x = (h: number, m = 0) => box.x + ((h + m / 60 - 5.5) / 16.5) * box.width
  return { page, x, y: box.y + 20 }
}

async function nextFrames(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
}

describe('the day timeline in Chromium', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['timeline.html'])
  })

  it('opens the add-entry preview on a gap click and draws a range by dragging', async () => {
    const { page, x, y } = await openTimeline()
    // 15:59–16:59 around the pointer, both ends snapped to whole hours.
    await page.mouse.move(x(16, 29), y)
    await nextFrames(page)
    expect(await page.textContent('[data-testid="day-timeline-label"]')).toBe('16:00 – 17:00 · 1h')
    await page.mouse.down()
    await page.mouse.up()
    await page.waitForFunction(() => document.querySelector('[data-testid="preview"]')?.textContent === '16:00-17:00')
    await nextFrames(page)
    await harness!.screenshot(page, 'timeline-gap-click')

    await page.click('[data-testid="close-preview"]')
    await page.mouse.move(x(17), y)
    await page.mouse.down()
    for (let m = 10; m <= 120; m += 10) {
      await page.mouse.move(x(17, m), y)
      await nextFrames(page)
    }
    expect(await page.textContent('[data-testid="day-timeline-label"]')).toBe('17:00 – 19:00 · 2h')
    await harness!.screenshot(page, 'timeline-drag')
    await page.mouse.up()
    await page.waitForFunction(() => document.querySelector('[data-testid="preview"]')?.textContent === '17:00-19:00')
  })

  it('sends one worklog update per Jira worklog of a Shift-fixed overlap, none for the draft', async () => {
    const { page, x, y } = await openTimeline()
    await page.mouse.move(x(9, 50), y)
    await page.keyboard.down('Shift')
    await nextFrames(page)
    expect(await page.textContent('[data-testid="day-timeline-label"]')).toBe(
      'Fix 3 overlapping entries · click to apply',
    )
    await harness!.screenshot(page, 'timeline-shift-overlap')
    await page.mouse.down()
    await page.mouse.up()
    await page.keyboard.up('Shift')
    await expect.poll(() => harness!.callsOf('update_worklog').length).toBe(2)
    await page.waitForTimeout(300)
    expect(
      harness!
        .callsOf('update_worklog')
        .map((call) => (call.args as { worklogId: string }).worklogId)
        .sort(),
    ).toEqual(['tmp_1', 'tmp_2'])
  })

  it('recolours the bar when the palette changes, without a reload', async () => {
    const { page, x } = await openTimeline()
    await page.evaluate(() => {
      ;(window as unknown as { __sameLoad: boolean }).__sameLoad = true
    })
    const barPixel = (px: number) =>
      page.evaluate((cssX) => {
        const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="day-timeline-canvas"]')!
        const scale = canvas.width / canvas.getBoundingClientRect().width
        const left = canvas.getBoundingClientRect().left
        return Array.from(
          canvas.getContext('2d')!.getImageData(Math.round((cssX - left) * scale), Math.round(20 * scale), 1, 1).data,
        )
      }, px)
    const blockBefore = await barPixel(x(13, 45))
    await page.click('[data-testid="palette-love"]')
    await expect
      .poll(async () => (await barPixel(x(13, 45))).join(','), { timeout: 5_000 })
      .not.toBe(blockBefore.join(','))
    expect(await page.evaluate(() => (window as unknown as { __sameLoad?: boolean }).__sameLoad)).toBe(true)
    await harness!.screenshot(page, 'timeline-palette-love')
  })
})

describe('the day timeline under load in Chromium', () => {
  beforeAll(async () => {
    pages ??= await buildTestPages(['timeline.html'])
  })

  it('draws every frame of a drag over 40 entries at ratio 2, and no frame at all while idle', async () => {
    harness = await createHarness({ backend: modelBackend({ config: CONFIG, issues: [ISSUE] }), site: pages! })
    const page = await harness.open(`${pages!.url('timeline.html')}?bench=40`, '[data-testid="day-timeline-canvas"]')
    const box = (await page.locator('[data-testid="day-timeline-canvas"]').boundingBox())!
    const x = (h: number, m = 0) => box.x + ((h + m / 60 - 5.5) / 16.5) * box.width
    const y = box.y + 20
    await page.waitForTimeout(500)
    await page.evaluate(() => {
      window.__timelineFrames!.durations = []
    })
    await page.mouse.move(x(19, 40), y)
    await page.mouse.down()
    for (let m = 2; m <= 120; m += 2) {
      await page.mouse.move(x(19, 40 + m), y)
      await nextFrames(page)
    }
    await page.mouse.up()
    const durations = await page.evaluate(() => window.__timelineFrames!.durations)
    expect(durations.length).toBeGreaterThan(50)
    const sorted = [...durations].sort((a, b) => a - b)
    const mean = durations.reduce((a, b) => a + b, 0) / durations.length
    // Figures for the record (a benchmark's, not a check): script and drawing per frame.
    console.log(
      `[timeline bench] slowest: ${durations
        .map((d, i) => [i, d] as const)
        .sort((a, b) => b[1] - a[1])
        .slice(0, 6)
        .map(([i, d]) => `#${i} ${d.toFixed(1)}`)
        .join(' ')}`,
    )
    console.log(
      `[timeline bench] drag over 40 entries at ratio 2: ${durations.length} frames, mean ${mean.toFixed(2)} ms, ` +
        `p95 ${sorted[Math.floor(sorted.length * 0.95)]!.toFixed(2)} ms, max ${sorted.at(-1)!.toFixed(2)} ms`,
    )

    await page.waitForTimeout(500) // the release's fades end
    const before = await page.evaluate(() => ({
      ...window.__timelineFrames!,
      durations: window.__timelineFrames!.durations.length,
    }))
    await page.waitForTimeout(1_000)
    const after = await page.evaluate(() => ({
      ...window.__timelineFrames!,
      durations: window.__timelineFrames!.durations.length,
    }))
    expect(after).toEqual(before)
    console.log(
      `[timeline bench] idle for 1 s: ${after.durations - before.durations} frames, ${after.copies - before.copies} copies`,
    )
    await harness!.screenshot(page, 'timeline-40-entries')
  })
})
