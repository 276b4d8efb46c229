// Benchmark (run: `npm run bench:main-window`; never part of the test run): time from the main page's
// load (navigation start) to the first frame that shows the main shell, in Chromium, with a signed-in
// session and 500 cached issues, against the first frame of the splash-only main page of an earlier
// build (KOLVEX_BENCH_OLD_DIST: its ui/dist, built with `npm run build`). The product pages are built
// here against the fake hosted service on loopback; the native side is the TypeScript model.
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, relative } from 'node:path'
import type { Page } from 'playwright-core'
import { build } from 'vite'
import { afterAll, beforeAll, describe, it } from 'vitest'
import { modelBackend } from '../../e2e/backend'
import { UI_ROOT, closeBrowser, createHarness, type Harness } from '../../e2e/harness'
import { serveDist, type StaticServer } from '../../e2e/server'
import { startFakeHosted, type FakeHosted } from '../fake-hosted/server.mjs'
import { signInThroughWizard } from '../../e2e/firstRun'

const EMAIL = 'bench@example.com'
const PASSWORD = 'bench-pw'
const ISSUES = Array.from({ length: 500 }, (_, i) => ({
  issueKey: `KV-${i + 1}`,
  issueId: String(10_000 + i),
  summary: `Cached issue ${i + 1}`,
  statusCategory: 'indeterminate',
}))
const ROUNDS = Number(process.env.KOLVEX_BENCH_ROUNDS ?? 15)

// Records, for each marker, the time (ms since navigation start) of the first frame drawn after it appeared.
const FIRST_FRAMES = `(() => {
  const marks = { splash: '[data-testid="splash"]', shell: '[data-testid="main-shell"]', wizard: '[data-testid="setup-wizard"]' };
  window.__kvFirstFrame = {};
  const check = () => {
    for (const [name, selector] of Object.entries(marks)) {
      if (window.__kvFirstFrame[name] === undefined && document.querySelector(selector)) {
        window.__kvFirstFrame[name] = null;
        requestAnimationFrame(() => { window.__kvFirstFrame[name] = performance.now(); });
      }
    }
  };
  new MutationObserver(check).observe(document, { childList: true, subtree: true });
})();`

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? files(path).map((file) => join(name, file)) : [name]
  })
}

async function serveFolder(dir: string): Promise<StaticServer> {
  return serveDist(
    dir,
    files(dir).map((file) => relative('.', file)),
  )
}

let fake: FakeHosted | null = null
let outDir: string | null = null
let site: StaticServer | null = null
let oldSite: StaticServer | null = null
let harness: Harness | null = null
let oldHarness: Harness | null = null
const samples: Record<string, number[]> = { shell: [], 'new splash': [], 'old splash': [] }

async function firstFrame(h: Harness, name: 'shell' | 'splash'): Promise<number> {
  const page: Page = await h.context.newPage()
  await page.goto(`${h.origin}/index.html`)
  const handle = await page.waitForFunction(
    (mark) => {
      const value = (window as unknown as { __kvFirstFrame: Record<string, number | null | undefined> }).__kvFirstFrame[
        mark
      ]
      return typeof value === 'number' ? value : false
    },
    name,
    { timeout: 30_000 },
  )
  const time = (await handle.jsonValue()) as number
  if (name === 'shell') {
    const splash = await page.evaluate(
      () => (window as unknown as { __kvFirstFrame: Record<string, number> }).__kvFirstFrame.splash,
    )
    if (typeof splash === 'number') samples['new splash']!.push(splash)
  }
  await page.close()
  return time
}

describe('main window load', () => {
  beforeAll(async () => {
    fake = await startFakeHosted({ quiet: true })
    fake.addUser({ email: EMAIL, password: PASSWORD })
    outDir = mkdtempSync(join(tmpdir(), 'kolvex-bench-pages-'))
    process.env.VITE_HOSTED_URL = fake.url
    process.env.VITE_HOSTED_ANON_KEY = fake.anonKey
    await build({
      root: UI_ROOT,
      configFile: join(UI_ROOT, 'vite.config.ts'),
      logLevel: 'warn',
      build: { outDir, emptyOutDir: true },
    })
    site = await serveFolder(outDir)

    harness = await createHarness({
      backend: modelBackend({
        issues: ISSUES,
        config: { baseUrl: 'https://acme.atlassian.net', email: EMAIL, apiToken: 't' },
      }),
      site,
    })
    await harness.context.addInitScript(FIRST_FRAMES)
    // Sign in once; the session stays in the shell's store for the measured loads.
    const page = await harness.context.newPage()
    await page.goto(`${site.origin}/index.html`)
    await signInThroughWizard(page, EMAIL, PASSWORD)
    await page.waitForSelector('[data-testid="main-shell"]')
    await page.close()

    const oldDist = process.env.KOLVEX_BENCH_OLD_DIST
    if (oldDist) {
      oldSite = await serveFolder(oldDist)
      oldHarness = await createHarness({ backend: modelBackend({ issues: ISSUES }), site: oldSite })
      await oldHarness.context.addInitScript(FIRST_FRAMES)
    }
  }, 180_000)

  afterAll(async () => {
    const stats = (values: number[]) => {
      const sorted = [...values].sort((a, b) => a - b)
      const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]?.toFixed(1)
      return `n=${sorted.length} median ${at(0.5)} ms, p90 ${at(0.9)} ms, min ${sorted[0]?.toFixed(1)} ms`
    }
    console.log('\nFirst frame after navigation start (ms, in the page):')
    for (const [name, values] of Object.entries(samples))
      if (values.length) console.log(`  ${name.padEnd(11)} ${stats(values)}`)
    await harness?.close()
    await oldHarness?.close()
    await site?.close()
    await oldSite?.close()
    await fake?.close()
    await closeBrowser()
    if (outDir) rmSync(outDir, { recursive: true, force: true })
  })

  // Measured in turns, so that a busy moment of the machine weighs on both pages alike; two warm-up
  // loads of each are left out.
  it(`loads each page ${ROUNDS} times`, async () => {
    for (let round = -2; round < ROUNDS; round += 1) {
      const shell = await firstFrame(harness!, 'shell')
      const old = oldHarness ? await firstFrame(oldHarness, 'splash') : null
      if (round < 0) {
        samples['new splash']!.pop()
        continue
      }
      samples.shell!.push(shell)
      if (old !== null) samples['old splash']!.push(old)
    }
  })
})
