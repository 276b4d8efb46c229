// The particle background in Chromium with WebGL on SwiftShader: it draws the swirl in the palette's
// colours, blowAway resolves once the rings have faded (about 0.93 s), and without WebGL nothing draws
// while blowAway still resolves after its nominal time. Screenshots go to build/artifacts/particles/.
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { modelBackend } from './backend'
import { countDiffering } from './png'
import { ARTIFACTS, closeBrowser, createHarness, type Harness } from './harness'
import { buildTestPages, type TestPages } from './testPages'

let pages: TestPages | null = null
let harness: Harness | null = null

beforeAll(async () => {
  pages = await buildTestPages(['particles.html'])
  mkdirSync(join(ARTIFACTS, 'particles'), { recursive: true })
})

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

async function open(query: string): Promise<Page> {
  const page = await harness!.open(`${pages!.url('particles.html')}?${query}`, '[data-testid="particle-background"]')
  await page.waitForFunction(() => (window.__particles?.frames.length ?? 0) > 30)
  return page
}

/** How many pixels of the window differ from the page's background colour (its top-left corner). */
async function litPixels(page: Page): Promise<number> {
  return countDiffering(await page.screenshot())
}

describe('particle background', () => {
  it("draws the swirl in the palette's colours and blows it away in about 0.93 s", async () => {
    harness = await createHarness({ backend: modelBackend(), site: pages! })
    const page = await open('palette=vyn')
    expect(await page.evaluate(() => Boolean(document.createElement('canvas').getContext('webgl')))).toBe(true)
    await harness.screenshot(page, 'particles/swirl-vyn-dark')
    expect(await litPixels(page)).toBeGreaterThan(500)

    await page.mouse.move(550, 360)
    await page.waitForTimeout(300)
    await harness.screenshot(page, 'particles/swirl-vyn-pointer')

    const took = await page.evaluate(() => window.__particles!.blowAway())
    expect(took).toBeGreaterThan(850)
    expect(took).toBeLessThan(2_000)
    await page.waitForTimeout(100)
    await harness.screenshot(page, 'particles/blown-away')
    expect(await litPixels(page)).toBe(0)
    // A second call after the first has settled is settled too.
    expect(await page.evaluate(() => window.__particles!.blowAway())).toBeLessThan(50)
  })

  it('draws the default colours on a light background', async () => {
    harness = await createHarness({ backend: modelBackend(), site: pages! })
    const page = await open('palette=kolvex&background=%23f6f5ef')
    await harness.screenshot(page, 'particles/swirl-kolvex-light')
    expect(await litPixels(page)).toBeGreaterThan(500)
  })

  it('without WebGL draws nothing and blowAway still resolves after its nominal time', async () => {
    harness = await createHarness({ backend: modelBackend(), site: pages! })
    await harness.context.addInitScript(() => {
      const original = HTMLCanvasElement.prototype.getContext
      HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, options?: unknown) {
        return kind === 'webgl' ? null : original.call(this, kind as '2d', options as CanvasRenderingContext2DSettings)
      } as typeof original
    })
    const page = await open('palette=vyn')
    expect(await litPixels(page)).toBe(0)
    const [first, second] = await page.evaluate(() =>
      Promise.all([window.__particles!.blowAway(), window.__particles!.blowAway()]),
    )
    expect(first).toBeGreaterThanOrEqual(930)
    expect(first).toBeLessThan(1_500)
    expect(Math.abs(second! - first!)).toBeLessThan(20)
  })
})
