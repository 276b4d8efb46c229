// Chromium profiles for the benchmarks in this folder: with KOLVEX_BENCH_PROFILE set to a folder, a
// measured stretch is also recorded as a CPU profile (open it in Chromium's performance panel), and
// the functions with the most self time are printed (the pages are then built unminified; with
// KOLVEX_KEEP_PAGES set the built pages stay on disk, to read the lines the profile names).
import type { Page } from 'playwright-core'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

export const PROFILE_DIR = process.env.KOLVEX_BENCH_PROFILE ?? ''

interface ProfileNode {
  id: number
  callFrame: { functionName: string; url: string; lineNumber: number }
  hitCount?: number
}
interface CpuProfile {
  nodes: ProfileNode[]
  samples?: number[]
  timeDeltas?: number[]
}

/** Self time per function of a profile, the heaviest first. */
export function heaviest(profile: CpuProfile, top = 25): string[] {
  const byNode = new Map<number, ProfileNode>(profile.nodes.map((node) => [node.id, node]))
  const self = new Map<string, number>()
  const samples = profile.samples ?? []
  const deltas = profile.timeDeltas ?? []
  for (let i = 0; i < samples.length; i += 1) {
    const node = byNode.get(samples[i]!)
    if (!node) continue
    const { functionName, url, lineNumber } = node.callFrame
    const name = `${functionName || '(anonymous)'} ${url.split('/').pop() ?? ''}:${lineNumber + 1}`
    self.set(name, (self.get(name) ?? 0) + (deltas[i + 1] ?? deltas[i] ?? 0) / 1000)
  }
  const total = [...self.values()].reduce((a, b) => a + b, 0)
  return [
    `total ${total.toFixed(0)} ms`,
    ...[...self.entries()]
      .sort((a, b) => b[1] - a[1])
      .slice(0, top)
      .map(([name, ms]) => `${ms.toFixed(1).padStart(8)} ms  ${name}`),
  ]
}

/** Runs `stretch` under the CPU profiler when KOLVEX_BENCH_PROFILE names a folder. */
export async function profiled<T>(page: Page, name: string, stretch: () => Promise<T>): Promise<T> {
  if (!PROFILE_DIR || !name) return stretch()
  const session = await page.context().newCDPSession(page)
  await session.send('Profiler.enable')
  await session.send('Profiler.setSamplingInterval', { interval: 200 })
  await session.send('Profiler.start')
  const result = await stretch()
  const { profile } = (await session.send('Profiler.stop')) as { profile: CpuProfile }
  mkdirSync(PROFILE_DIR, { recursive: true })
  writeFileSync(join(PROFILE_DIR, `${name}.cpuprofile`), JSON.stringify(profile))
  console.log(`\nProfile ${name}:\n  ${heaviest(profile).join('\n  ')}`)
  await session.detach()
  return result
}

interface TraceEvent {
  name: string
  ph: string
  dur?: number
  tid: number
  pid: number
  args?: { name?: string }
}

/** Time per trace event name on the page's main thread (complete events; nested ones counted too). */
export function mainThreadTotals(events: TraceEvent[], top = 20): string[] {
  const main = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  if (!main) return ['no renderer main thread in the trace']
  const totals = new Map<string, number>()
  for (const e of events) {
    if (e.pid !== main.pid || e.tid !== main.tid || e.ph !== 'X' || !e.dur) continue
    totals.set(e.name, (totals.get(e.name) ?? 0) + e.dur / 1000)
  }
  return [...totals.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, top)
    .map(([name, ms]) => `${ms.toFixed(1).padStart(8)} ms  ${name}`)
}

/** Runs `stretch` under Chromium's tracing when KOLVEX_BENCH_PROFILE names a folder. */
export async function traced<T>(page: Page, name: string, stretch: () => Promise<T>): Promise<T> {
  const browser = page.context().browser()
  if (!PROFILE_DIR || !name || !browser) return stretch()
  mkdirSync(PROFILE_DIR, { recursive: true })
  const path = join(PROFILE_DIR, `${name}.trace.json`)
  await browser.startTracing(page, {
    path,
    categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'gpu'],
  })
  const result = await stretch()
  const buffer = await browser.stopTracing()
  const parsed = JSON.parse(buffer.toString('utf8')) as { traceEvents: TraceEvent[] } | TraceEvent[]
  const events = Array.isArray(parsed) ? parsed : parsed.traceEvents
  console.log(`\nTrace ${name} (main thread):\n  ${mainThreadTotals(events).join('\n  ')}`)
  return result
}
