// Benchmark (run: `npm run bench:main-window` runs every Chromium measurement; never part of the test
// run): the particle background in Chromium with WebGL on SwiftShader (software rendering, as on a
// machine without a GPU), at 1100 × 720 with the pointer resting on the swirl. Reported: the frame
// interval the page sees, the page's main-thread time per frame (Chromium's own task and script
// totals), the swirl model's step alone, and the CPU of all of Chromium's processes (the GPU process
// does SwiftShader's drawing) against the same page with the background left out.
import { readFileSync, readdirSync } from 'node:fs'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, it } from 'vitest'
import { modelBackend } from '../../e2e/backend'
import { closeBrowser, createHarness, launchBrowser, type Harness } from '../../e2e/harness'
import { buildTestPages, type TestPages } from '../../e2e/testPages'

const WINDOW_MS = Number(process.env.KOLVEX_BENCH_WINDOW_MS ?? 5_000)
const TICKS = 100 // clock ticks a second, as /proc counts them

let pages: TestPages | null = null
let harness: Harness | null = null

/** Chromium's processes: those below this process (by parent id) whose name says so. */
function chromiumProcesses(): number[] {
  const tree = processTree(process.pid)
  return tree.filter((pid) => {
    try {
      return /chrom/i.test(readFileSync(`/proc/${pid}/comm`, 'utf8'))
    } catch {
      return false
    }
  })
}

/** Every process below `root` (by parent id), `root` included. */
function processTree(root: number): number[] {
  const parents = new Map<number, number>()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]))
    } catch {
      /* gone meanwhile */
    }
  }
  const tree = [root]
  for (let i = 0; i < tree.length; i += 1) for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid)
  return tree
}

/** User plus system CPU seconds of the processes. */
function cpuSeconds(pids: number[]): number {
  let ticks = 0
  for (const pid of pids) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.split(' ')
      ticks += Number(fields[11]) + Number(fields[12])
    } catch {
      /* gone meanwhile */
    }
  }
  return ticks / TICKS
}

/** Chromium's running totals of the page (seconds), read through one session: enabling resets them. */
async function metricsReader(page: Page): Promise<() => Promise<Record<string, number>>> {
  const session = await page.context().newCDPSession(page)
  await session.send('Performance.enable')
  return async () => {
    const { metrics: list } = await session.send('Performance.getMetrics')
    return Object.fromEntries(list.map((metric) => [metric.name, metric.value]))
  }
}

const pct = (values: number[], p: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))]!

async function measure(page: Page, label: string): Promise<void> {
  await page.mouse.move(560, 360)
  await page.waitForTimeout(2_000)
  const pids = chromiumProcesses()
  const metrics = await metricsReader(page)
  const framesBefore = await page.evaluate(() => window.__particles!.frames.length)
  const before = await metrics()
  const cpuBefore = cpuSeconds(pids)
  const wallBefore = Date.now()
  await page.waitForTimeout(WINDOW_MS)
  const wall = (Date.now() - wallBefore) / 1000
  const cpu = cpuSeconds(pids) - cpuBefore
  const after = await metrics()
  const frames = await page.evaluate((from) => window.__particles!.frames.slice(from), framesBefore)
  const intervals = frames.slice(1).map((t, i) => t - frames[i]!)
  const perFrame = (name: string) => ((after[name]! - before[name]!) * 1000) / Math.max(1, frames.length)
  console.log(
    `${label}: ${frames.length} frames in ${wall.toFixed(1)} s; interval median ${pct(intervals, 0.5).toFixed(1)} ms, ` +
      `p95 ${pct(intervals, 0.95).toFixed(1)} ms, max ${Math.max(...intervals).toFixed(1)} ms; main thread per frame: ` +
      `tasks ${perFrame('TaskDuration').toFixed(2)} ms, script ${perFrame('ScriptDuration').toFixed(2)} ms; ` +
      `CPU of all Chromium processes (${pids.length}) ${((cpu / wall) * 100).toFixed(1)} % of one core`,
  )
}

describe('particle background in Chromium (SwiftShader)', () => {
  beforeAll(async () => {
    pages = await buildTestPages(['particles.html'])
  })
  afterAll(async () => {
    await harness?.close()
    await pages?.close()
    await closeBrowser()
  })

  it('frame time and CPU with the pointer still', async () => {
    await launchBrowser()
    harness = await createHarness({ backend: modelBackend(), site: pages! })
    const page = await harness.open(
      `${pages!.url('particles.html')}?palette=vyn`,
      '[data-testid="particle-background"]',
    )
    const renderer = await page.evaluate(() => {
      const gl = document.createElement('canvas').getContext('webgl')
      const info = gl?.getExtension('WEBGL_debug_renderer_info')
      return gl ? String(info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER)) : 'none'
    })
    console.log(`WebGL renderer: ${renderer}`)
    const step = await page.evaluate(() => window.__particles!.stepCost(600))
    console.log(
      `swirl model step alone (843 points, 20-point trails, pointer at the centre): ${step.toFixed(3)} ms a frame`,
    )
    await measure(page, 'with the particle background')
    await page.close()
    const idle = await harness.open(`${pages!.url('particles.html')}?off`, '[data-testid="particles"]')
    await measure(idle, 'same page without it')
  })
})
