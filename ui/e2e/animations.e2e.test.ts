// The interface's animations in Chromium, as the pages load them (the lazily loaded player, the
// pages' content security policy): the wizard's trophy draws frames that change while it plays, in
// the palette's colours, and rests on the cup; with reduced motion it shows the cup at once; the
// loading dots and the running bars keep moving. Screenshots go to build/artifacts/animations/.
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import type { Page } from 'playwright-core'
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest'
import { hexToRgb } from '../shared/theme/colour'
import { PALETTES } from '../shared/theme/palettes'
import { watchDrawing } from './animations'
import { modelBackend } from './backend'
import { ARTIFACTS, closeBrowser, createHarness, type Harness } from './harness'
import { countDiffering } from './png'
import { buildTestPages, type TestPages } from './testPages'

const TROPHY = '[data-testid="trophy"]'

let pages: TestPages | null = null
let harness: Harness | null = null

beforeAll(async () => {
  pages = await buildTestPages(['lottie.html'])
  mkdirSync(join(ARTIFACTS, 'animations'), { recursive: true })
})

afterEach(async () => {
  const errors = harness?.pageErrors ?? []
  const blocked = harness?.log.filter((entry) => entry.kind === 'csp') ?? []
  await harness?.close()
  harness = null
  expect(errors).toEqual([])
  expect(blocked).toEqual([])
})

afterAll(async () => {
  await pages?.close()
  await closeBrowser()
})

async function open(palette: string): Promise<Page> {
  harness = await createHarness({ backend: modelBackend(), site: pages! })
  return harness.open(`${pages!.url('lottie.html')}?palette=${palette}`, `${TROPHY} svg`)
}

/** The fill colours of the paths drawn under `selector` just now. */
function fills(page: Page, selector: string): Promise<string[]> {
  return page.evaluate(
    (selector) =>
      [...document.querySelectorAll(`${selector} path[fill]`)]
        .map((path) => path.getAttribute('fill')!)
        .filter((fill) => fill !== 'none'),
    selector,
  )
}

const rgb = (hex: string) => {
  const { r, g, b } = hexToRgb(hex)
  return `rgb(${r},${g},${b})`
}

describe('the trophy', () => {
  it.each(['vyn', 'love'])("plays in the %s palette's colours and rests on the cup", async (palette) => {
    const page = await open(palette)
    const playing = await watchDrawing(page, TROPHY, 1_200)
    // The cup pops in and overshoots, the shine and the sparkles come: many different frames.
    expect(playing.frames).toBeGreaterThan(5)
    expect(playing.paths).toBeGreaterThanOrEqual(4)
    expect(await fills(page, TROPHY)).toContain(rgb(PALETTES.find((p) => p.id === palette)!.schemes.light.primary[500]))

    // Played once (71 frames at 30 per second), it comes to rest on the cup: a stretch with one frame
    // only (a player that looped would never give one).
    let resting = await watchDrawing(page, TROPHY, 300)
    await expect.poll(async () => (resting = await watchDrawing(page, TROPHY, 300)).frames).toBe(1)
    expect(resting.paths).toBeGreaterThanOrEqual(4)
    await harness!.screenshot(page, `animations/trophy-${palette}`)
    expect(countDiffering(await page.locator(TROPHY).screenshot())).toBeGreaterThan(150)
  })

  it('shows the cup at once where the system asks for reduced motion', async () => {
    const page = await open('vyn')
    await page.emulateMedia({ reducedMotion: 'reduce' })
    await page.reload()
    await page.waitForSelector(`${TROPHY} svg`)
    await page.waitForTimeout(300)
    const still = await watchDrawing(page, TROPHY, 500)
    expect(still.frames).toBe(1)
    expect(still.paths).toBeGreaterThanOrEqual(4)
    expect(countDiffering(await page.locator(TROPHY).screenshot())).toBeGreaterThan(150)
  })
})

describe('the looping animations', () => {
  it.each([
    ['loading dots', '[data-testid="loading-animation"]', 3],
    ['running bars', '[data-testid="running-animation"]', 3],
  ])('the %s keep moving', async (name, selector, shapes) => {
    const page = await open('vyn')
    await page.waitForSelector(`${selector} svg`)
    const drawing = await watchDrawing(page, selector, 1_000)
    expect(drawing.paths).toBe(shapes)
    expect(drawing.frames).toBeGreaterThan(5)
    await harness!.screenshot(page, `animations/${name.replace(' ', '-')}`)
    expect(countDiffering(await page.locator(selector).screenshot())).toBeGreaterThan(10)
  })
})
