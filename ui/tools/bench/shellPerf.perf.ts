// The side-by-side performance run (scripts/perf-run; a benchmark, never part of the test run): from
// process start to the first frame on the X screen, and the idle memory (the sum of PSS over the
// process and all its descendants), of
//   - the real program (build/src/app/kolvex) showing the main shell of a signed-in local
//     demonstration (the demo's fake account service and fake Jira site, two weeks of worklogs);
//   - the same with the tray popover shown (the driven build, kolvex-e2e, whose start-up script asks
//     for the popover when this run says so: the product build has no way in without a tray host);
//   - Debian's Chromium in app mode showing the same built pages (ui/dist) from a loopback server,
//     with a bridge stand-in that relays the pages' calls to the real native core (kolvex-test-host)
//     on the same fakes, and the popover page in a second app window;
//   - a trivial WebKitGTK page (build/bench/shell/webkit_floor), the engine's floor, with one window
//     and with two.
// Each is started three times, in turns. The screen is Xvfb's memory-mapped frame buffer
// (KOLVEX_PERF_FBDIR), read in a worker thread every few milliseconds; "first paint" is the first
// frame with anything drawn, "first frame" the first one that shows what the screen settles on (the
// shell with its worklogs; the popover over the shell), both from the spawn. The figures, and their
// ratios, go to <build>/artifacts/perf.json.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process'
import { once } from 'node:events'
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import { tmpdir } from 'node:os'
import { extname, join, normalize } from 'node:path'
import { Worker } from 'node:worker_threads'
import { chromium } from 'playwright-core'
import { afterAll, describe, expect, it } from 'vitest'
import { testHostBackend, type NativeBackend } from '../../e2e/backend'
import { DIST, UI_ROOT, readManifest } from '../../e2e/harness'
import { CONTENT_SECURITY_POLICY } from '../csp'
import { DEMO_USER, hostedSeed, jiraSeed } from '../demo/seed.mjs'
import { startFakeHosted, type FakeHosted } from '../fake-hosted/server.mjs'

const BUILD = process.env.KOLVEX_BUILD_DIR ?? join(UI_ROOT, '..', 'build')
const FRAME_BUFFER = join(process.env.KOLVEX_PERF_FBDIR ?? '', 'Xvfb_screen0')
const ROUNDS = Number(process.env.KOLVEX_PERF_ROUNDS ?? 3)
const KOLVEX = join(BUILD, 'src', 'app', 'kolvex')
const KOLVEX_E2E = join(BUILD, 'tests', 'shell', 'kolvex-e2e')
const TEST_HOST = join(BUILD, 'tests', 'shell', 'kolvex-test-host')
const FAKE_JIRA = join(BUILD, 'tests', 'fakes', 'jira_server', 'fake-jira')
const FLOOR = join(BUILD, 'bench', 'shell', 'webkit_floor')
const CHROMIUM = process.env.KOLVEX_CHROMIUM ?? '/usr/bin/chromium'
const OUT = join(BUILD, 'artifacts', 'perf.json')
const SHOTS = join(BUILD, 'artifacts', 'perf')
/** KOLVEX_PERF_ONLY=kolvex,floor runs only those groups (kolvex, kolvex-e2e, chromium, floor); perf.json is then not written. */
const ONLY = process.env.KOLVEX_PERF_ONLY?.split(',') ?? null
const runs = (group: string) => ONLY === null || ONLY.includes(group)
/** Quiet after the last change of the screen before it counts as settled, and the idle time after. */
const SETTLE_MS = 2_500
const IDLE_MS = 5_000
/** After the walk of every screen: the idle time before its figure, and the idle stretch whose growth is measured (minutes). */
const AFTER_WALK_IDLE_MS = 60_000
const IDLE_GROWTH_MINUTES = Number(process.env.KOLVEX_PERF_IDLE_MINUTES ?? 5)

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))
const now = () => performance.timeOrigin + performance.now()

// ---------------------------------------------------------------------------------------------
// The screen: Xvfb's frame buffer file (XWD), as 8x8-pixel blocks (the sum of each colour channel)
// so that a frame is small enough to keep and compare.

const RECORDER = `
const { parentPort, workerData } = require('node:worker_threads')
const { readFileSync } = require('node:fs')
const B = 8
function signature() {
  const file = readFileSync(workerData.path)
  const be = (at) => file.readUInt32BE(at)
  const header = be(0), width = be(16), height = be(20), bytesPerLine = be(48), colours = be(76)
  const start = header + colours * 12
  const cols = Math.floor(width / B), rows = Math.floor(height / B)
  const sig = new Uint16Array(cols * rows * 3)
  for (let y = 0; y < rows * B; y += 1) {
    const line = start + y * bytesPerLine
    const rowBase = Math.floor(y / B) * cols * 3
    for (let x = 0; x < cols * B; x += 1) {
      const p = line + x * 4, s = rowBase + Math.floor(x / B) * 3
      sig[s] += file[p]; sig[s + 1] += file[p + 1]; sig[s + 2] += file[p + 2]
    }
  }
  return sig
}
const same = (a, b) => { for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false; return true }
let frames = [], last = null, running = false, lastChange = 0
parentPort.on('message', (m) => {
  if (m === 'start') { frames = []; last = null; running = true; tick() }
  else if (m === 'stop') { running = false; parentPort.postMessage({ frames }) }
  else if (m === 'quiet') parentPort.postMessage({ quietMs: performance.timeOrigin + performance.now() - lastChange, count: frames.length })
  else if (m === 'snap') parentPort.postMessage({ sig: signature() })
})
function tick() {
  if (!running) return
  const t = performance.timeOrigin + performance.now()
  const sig = signature()
  if (!last || !same(sig, last)) { frames.push({ t, sig }); last = sig; lastChange = t }
  setTimeout(tick, 4)
}
`

interface Frame {
  t: number
  sig: Uint16Array
}

class Screen {
  private worker = new Worker(RECORDER, { eval: true, workerData: { path: FRAME_BUFFER } })

  private ask<T>(message: string): Promise<T> {
    return new Promise((resolve) => {
      this.worker.once('message', resolve)
      this.worker.postMessage(message)
    })
  }

  start(): void {
    this.worker.postMessage('start')
  }
  stop(): Promise<Frame[]> {
    return this.ask<{ frames: Frame[] }>('stop').then((r) => r.frames)
  }
  snap(): Promise<Uint16Array> {
    return this.ask<{ sig: Uint16Array }>('snap').then((r) => r.sig)
  }

  /**
   * Waits until something changed on the screen and then nothing for SETTLE_MS (at most `limitMs`).
   * With `detailed`, a quiet screen counts only once it shows a page's detail: on a busy machine a
   * browser can show its empty white window for longer than SETTLE_MS before the page draws.
   */
  async settled(limitMs = 60_000, detailed = false): Promise<void> {
    const end = Date.now() + limitMs
    while (Date.now() < end) {
      const { quietMs, count } = await this.ask<{ quietMs: number; count: number }>('quiet')
      if (count > 1 && quietMs >= SETTLE_MS && (!detailed || distinctBlocks(await this.snap()) >= DETAILED_BLOCKS))
        return
      await pause(100)
    }
    throw new Error('the screen never settled')
  }

  close(): Promise<number> {
    return this.worker.terminate()
  }
}

/** The number of different block colours (to 16 levels a channel) on a screen; a shell with its rows shows hundreds. */
function distinctBlocks(sig: Uint16Array): number {
  const seen = new Set<number>()
  for (let b = 0; b < sig.length / 3; b += 1)
    seen.add(((sig[b * 3]! >> 10) << 12) | ((sig[b * 3 + 1]! >> 10) << 6) | (sig[b * 3 + 2]! >> 10))
  return seen.size
}
const DETAILED_BLOCKS = 40

/** Blocks whose average colour differs by more than 6 levels in a channel count as different. */
const TOLERANCE = 8 * 8 * 6
const differs = (a: Uint16Array, b: Uint16Array, block: number) =>
  Math.abs(a[block * 3]! - b[block * 3]!) > TOLERANCE ||
  Math.abs(a[block * 3 + 1]! - b[block * 3 + 1]!) > TOLERANCE ||
  Math.abs(a[block * 3 + 2]! - b[block * 3 + 2]!) > TOLERANCE

/**
 * From the frames after `start`: the first with anything new drawn (over `before`, what the screen
 * showed), and the first that shows 98 % of what changed between `before` and the settled screen.
 */
function frameTimes(
  frames: Frame[],
  before: Uint16Array,
  start: number,
): { firstPaintMs: number; firstFrameMs: number } {
  const final = frames[frames.length - 1]!.sig
  const blocks = final.length / 3
  const changed: number[] = []
  for (let b = 0; b < blocks; b += 1) if (differs(before, final, b)) changed.push(b)
  let firstPaintMs = -1
  let firstFrameMs = -1
  for (const frame of frames) {
    let drawn = 0
    let matching = 0
    for (let b = 0; b < blocks; b += 1) if (differs(before, frame.sig, b)) drawn += 1
    for (const b of changed) if (!differs(frame.sig, final, b)) matching += 1
    if (firstPaintMs < 0 && drawn > blocks * 0.01) firstPaintMs = frame.t - start
    if (firstFrameMs < 0 && changed.length > 0 && matching >= changed.length * 0.98) firstFrameMs = frame.t - start
  }
  return { firstPaintMs, firstFrameMs }
}

// ---------------------------------------------------------------------------------------------
// Processes and their memory.

function descendants(root: number): number[] {
  const children = new Map<number, number[]>()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      children.set(parent, [...(children.get(parent) ?? []), Number(name)])
    } catch {
      // Gone meanwhile.
    }
  }
  const tree: number[] = []
  const visit = (pid: number) => {
    for (const child of children.get(pid) ?? []) {
      tree.push(child)
      visit(child)
    }
  }
  visit(root)
  return tree
}

/**
 * PSS splits a shared page among every process that maps it, on the whole machine: a library that
 * other programs map at the same time (another WebKit program, another Chromium) counts less. The
 * anonymous part (heaps, the JavaScript heap, backing stores) and the private part do not depend on
 * what else runs, so they are given too.
 */
interface Memory {
  pssMiB: number
  pssAnonMiB: number
  privateMiB: number
  rssMiB: number
  processes: number
  perProcess: Record<string, number>
  perProcessAnon: Record<string, number>
}

function treeMemory(root: number): Memory {
  const memory: Memory = {
    pssMiB: 0,
    pssAnonMiB: 0,
    privateMiB: 0,
    rssMiB: 0,
    processes: 0,
    perProcess: {},
    perProcessAnon: {},
  }
  for (const pid of [root, ...descendants(root)]) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
      const pss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0) / 1024
      const rss = Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0) / 1024
      const kib = (key: string) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0)
      memory.pssAnonMiB += kib('Pss_Anon') / 1024
      memory.privateMiB += (kib('Private_Clean') + kib('Private_Dirty')) / 1024
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim()
      memory.pssMiB += pss
      memory.rssMiB += rss
      memory.processes += 1
      memory.perProcess[name] = (memory.perProcess[name] ?? 0) + pss
      memory.perProcessAnon[name] = (memory.perProcessAnon[name] ?? 0) + kib('Pss_Anon') / 1024
    } catch {
      // Gone meanwhile.
    }
  }
  return memory
}

/**
 * The CPU time (user and system, in seconds) each process of a tree has used so far, by name: the
 * work a screen costs, which the machine's load does not change the way it changes wall times.
 */
function treeCpuSeconds(root: number): Record<string, number> {
  const ticks = Number(spawnSync('getconf', ['CLK_TCK']).stdout.toString().trim()) || 100
  const cpu: Record<string, number> = {}
  for (const pid of [root, ...descendants(root)]) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim()
      // utime and stime are the 14th and 15th fields of the line, the 12th and 13th after the name.
      cpu[name] = (cpu[name] ?? 0) + (Number(fields[11]) + Number(fields[12])) / ticks
    } catch {
      // Gone meanwhile.
    }
  }
  return cpu
}

/** The CPU seconds each process spent between two readings of treeCpuSeconds. */
function cpuSpent(from: Record<string, number>, to: Record<string, number>): Record<string, number> {
  return Object.fromEntries(
    Object.entries(to).map(([name, seconds]) => [name, Number((seconds - (from[name] ?? 0)).toFixed(2))]),
  )
}

async function terminate(child: ChildProcess): Promise<void> {
  const tree = [child.pid!, ...descendants(child.pid!)]
  if (child.exitCode === null && child.signalCode === null) {
    child.kill('SIGTERM')
    await Promise.race([once(child, 'exit'), pause(10_000)])
  }
  // Helpers that outlived their parent (or a parent that did not end in time).
  for (const pid of tree) {
    try {
      process.kill(pid, 'SIGKILL')
    } catch {
      /* already gone */
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Chromium's side: the built pages with a bridge stand-in in their head, relaying the pages' calls
// to the native core over HTTP, and its events and channel messages back as server-sent events.

function bridgeScript(hosted: FakeHosted): string {
  return `(() => {
  const page = Math.random().toString(36).slice(2);
  window.__KOLVEX_DEMO_HOSTED__ = Object.freeze(${JSON.stringify({ url: hosted.url, anonKey: hosted.anonKey })});
  window.__KOLVEX_IPC__ = {};
  window.webkit = { messageHandlers: { kolvexIpc: { postMessage: (message) =>
    fetch('/__bridge/call?page=' + page, { method: 'POST', body: JSON.stringify(message) }).then((r) => r.json()) } } };
  const events = new EventSource('/__bridge/events?page=' + page);
  events.onmessage = (e) => {
    const m = JSON.parse(e.data), ipc = window.__KOLVEX_IPC__;
    if ('event' in m) ipc.dispatchEvent?.(m.event, m.payload); else ipc.dispatchChannel?.(m.channel, m.message);
  };
})();`
}

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.svg': 'image/svg+xml',
}

async function servePagesWithBridge(
  backend: NativeBackend,
  hosted: FakeHosted,
): Promise<{ origin: string; server: Server }> {
  const files = new Set(readManifest())
  const streams = new Map<string, ServerResponse>()
  const send = (page: string | null, data: unknown) => {
    const line = `data: ${JSON.stringify(data)}\n\n`
    for (const [id, stream] of streams) if (page === null || id === page) stream.write(line)
  }
  backend.onEvent((event, payload) => {
    if (!event.startsWith('shell:')) send(null, { event, payload })
  })
  const body = (request: IncomingMessage) =>
    new Promise<string>((resolve) => {
      let text = ''
      request.on('data', (chunk) => {
        text += chunk
      })
      request.on('end', () => resolve(text))
    })
  const script = bridgeScript(hosted)
  const server = createServer((request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1')
    const page = url.searchParams.get('page') ?? ''
    if (url.pathname === '/__bridge/events') {
      response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' })
      response.write(': open\n\n')
      streams.set(page, response)
      request.on('close', () => streams.delete(page))
      return
    }
    if (url.pathname === '/__bridge/call') {
      void body(request).then(async (text) => {
        const { cmd, args } = JSON.parse(text) as { cmd: string; args: unknown }
        const envelope = await backend.call(cmd, args, (channel, message) => send(page, { channel, message }))
        response.writeHead(200, { 'Content-Type': 'application/json' })
        response.end(JSON.stringify(envelope))
      })
      return
    }
    if (url.pathname === '/__bench-bridge.js') {
      response.writeHead(200, { 'Content-Type': 'text/javascript', 'Cache-Control': 'no-store' })
      response.end(script)
      return
    }
    const path = normalize(decodeURIComponent(url.pathname)).replace(/^\/+/, '')
    const asset = files.has(path) ? path : 'index.html'
    let content: Buffer | string = readFileSync(join(DIST, asset))
    if (asset.endsWith('.html'))
      content = content.toString('utf8').replace('<head>', '<head><script src="./__bench-bridge.js"></script>')
    response.writeHead(200, {
      'Content-Type': MIME[extname(asset)] ?? 'application/octet-stream',
      'Content-Security-Policy': CONTENT_SECURITY_POLICY,
    })
    response.end(content)
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const address = server.address() as { port: number }
  return { origin: `http://127.0.0.1:${address.port}`, server }
}

const CHROMIUM_FLAGS = [
  '--test-type',
  '--no-first-run',
  '--no-default-browser-check',
  '--no-sandbox',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--ozone-platform=x11',
  '--password-store=basic',
]

// ---------------------------------------------------------------------------------------------
// The run.

interface Sample {
  firstPaintMs: number
  firstFrameMs: number
  memory: Memory
}
const samples: Record<string, Sample[]> = {}
const record = (subject: string, sample: Sample) => {
  if (!samples[subject]) shot(subject)
  ;(samples[subject] ??= []).push(sample)
  console.log(
    `${subject.padEnd(22)} paint ${sample.firstPaintMs.toFixed(0)} ms, frame ${sample.firstFrameMs.toFixed(0)} ms, ` +
      `PSS ${sample.memory.pssMiB.toFixed(1)} MiB (anon ${sample.memory.pssAnonMiB.toFixed(1)}, private ${sample.memory.privateMiB.toFixed(1)}) in ${sample.memory.processes} processes ${JSON.stringify(Object.fromEntries(Object.entries(sample.memory.perProcess).map(([k, v]) => [k, Math.round(v)])))}` +
      ` anon ${JSON.stringify(Object.fromEntries(Object.entries(sample.memory.perProcessAnon).map(([k, v]) => [k, Math.round(v)])))}`,
  )
}

let screen: Screen | null = null
let hosted: FakeHosted | null = null
let jira: ChildProcess | null = null
let backend: NativeBackend | null = null
let pages: Server | null = null
let gate: Server | null = null
let gate2: Server | null = null
const scratch = mkdtempSync(join(tmpdir(), 'kolvex-perf-'))

afterAll(async () => {
  await screen?.close()
  await backend?.close().catch(() => undefined)
  pages?.closeAllConnections()
  pages?.close()
  gate?.closeAllConnections()
  gate?.close()
  gate2?.closeAllConnections()
  gate2?.close()
  await hosted?.close()
  if (jira) await terminate(jira)
  rmSync(scratch, { recursive: true, force: true })
})

/** The black, empty screen comes back once the previous subject's windows are gone. */
async function blankScreen(empty: Uint16Array): Promise<void> {
  const end = Date.now() + 15_000
  while (Date.now() < end) {
    const sig = await screen!.snap()
    let lit = 0
    for (let b = 0; b < sig.length / 3; b += 1) if (differs(sig, empty, b)) lit += 1
    if (lit === 0) return
    await pause(100)
  }
  throw new Error('a window stayed on the screen')
}

/** Starts a subject, waits until the screen settled and idles; its times and memory. */
async function measureStart(
  spawnIt: () => ChildProcess,
  empty: Uint16Array,
  detailed = true,
): Promise<{ child: ChildProcess; sample: Sample }> {
  await blankScreen(empty)
  screen!.start()
  const start = now()
  const child = spawnIt()
  await screen!.settled(60_000, detailed)
  const frames = await screen!.stop()
  await pause(IDLE_MS)
  const times = frameTimes(frames, empty, start)
  return { child, sample: { ...times, memory: treeMemory(child.pid!) } }
}

/** Shows a second window (the popover) over a settled subject; the time from the request to its frames, and the memory after. */
async function measureShow(show: () => void, root: number): Promise<Sample> {
  const before = await screen!.snap()
  screen!.start()
  const start = now()
  show()
  await screen!.settled()
  const frames = await screen!.stop()
  await pause(IDLE_MS)
  return { ...frameTimes(frames, before, start), memory: treeMemory(root) }
}

/** The settled screen of a subject's first round, for a reviewer to look at. */
function shot(name: string): void {
  mkdirSync(SHOTS, { recursive: true })
  spawnSync('import', ['-window', 'root', join(SHOTS, `${name.replace(/[^a-z0-9]+/gi, '-')}.png`)])
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted.length % 2
    ? sorted[(sorted.length - 1) / 2]!
    : (sorted[sorted.length / 2 - 1]! + sorted[sorted.length / 2]!) / 2
}

/**
 * A loopback gate that a page's script knocks on (`fetch(url + name)`): this side hears the knock and
 * answers it when it is ready, so that the page waits while the memory is read.
 */
async function knockGate(): Promise<{ url: string; server: Server; knocked: (name: string) => Promise<() => void> }> {
  const waiting = new Map<string, (answer: () => void) => void>()
  const early = new Map<string, () => void>()
  const server = createServer((request, response) => {
    const name = new URL(request.url ?? '/', 'http://127.0.0.1').pathname.slice(1)
    const answer = () => {
      response.writeHead(200, { 'Access-Control-Allow-Origin': '*' })
      response.end('go')
    }
    const listener = waiting.get(name)
    if (listener) {
      waiting.delete(name)
      listener(answer)
    } else early.set(name, answer)
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const knocked = (name: string) =>
    new Promise<() => void>((resolve) => {
      const answer = early.get(name)
      if (answer) {
        early.delete(name)
        resolve(answer)
      } else waiting.set(name, resolve)
    })
  return { url: `http://127.0.0.1:${(server.address() as { port: number }).port}/`, server, knocked }
}

/**
 * The walk of every screen, as a new user would: the time log's day, week and month (the day
 * timeline with the day), the calendar's month and year, the goals, the reports of this year and
 * their export, every settings section, three palettes and dark mode (set back after), and the
 * popover shown and hidden ten times. It knocks on the gate ("idle") before it starts and answers
 * the page's element count at the end.
 */
function walkScript(shellShown: string, gateUrl: string): string {
  return `const until = (test, ms = 60000) => new Promise((resolve, reject) => { const end = Date.now() + ms;
      const look = () => { let ok = false; try { ok = test() } catch {} if (ok) resolve(ok); else if (Date.now() > end) reject(new Error('timed out at ' + test)); else setTimeout(look, 100) }; look() });
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const q = (selector) => document.querySelector(selector);
    const byText = (selector, text) => [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
    const call = (cmd) => window.webkit.messageHandlers.kolvexIpc.postMessage({ cmd, args: {} });
    const view = async (label, ready) => { q('nav[aria-label="Views"] [aria-label="' + label + '"]').click(); await until(ready); await sleep(1500) };
    const choose = async (input, label) => {
      input.click();
      await until(() => byText('[role="option"]', label));
      byText('[role="option"]', label).click();
      await until(() => input.value === label);
      await sleep(300);
    };
    const section = async (label) => { byText('nav[aria-label="Settings sections"] button', label).click(); await sleep(700) };
    await until(() => ${shellShown});
    await fetch(${JSON.stringify(gateUrl)} + 'idle');
    const timelog = '[data-testid="view-timelog"]';
    const preset = () => q('[data-view="timelog"] input[data-testid="preset-select"]') ?? q('[data-view="timelog"] [data-testid="preset-select"] input');
    for (const period of ['This Week', 'This Month', 'Today']) {
      await choose(preset(), period);
      await until(() => q(timelog + ' [data-testid="worklog-row"]'));
      await sleep(1000);
    }
    await view('Calendar', () => q('[data-testid="month-grid"] [data-day-card]'));
    byText('[aria-label="Calendar view mode"] button', 'Yearly').click();
    await until(() => q('[data-testid="year-grid"]'));
    await sleep(1500);
    byText('[aria-label="Calendar view mode"] button', 'Monthly').click();
    await until(() => q('[data-testid="month-grid"]'));
    await view('Goals', () => q('[data-testid="view-goals"]'));
    await view('Reports', () => q('[data-testid="view-reports"]'));
    await choose(q('[data-view="reports"] input[aria-label="Period"]'), 'This year');
    await until(() => q('[data-testid="issue-breakdown"]') && !q('[data-testid="chart-placeholder"]'));
    await sleep(1000);
    byText('[data-view="reports"] button', 'Export XLSX').click();
    await until(() => document.body.innerText.includes('Export downloaded'));
    await view('Settings', () => q('[data-testid="view-settings"]'));
    for (const label of [...document.querySelectorAll('nav[aria-label="Settings sections"] button')].map((b) => b.textContent.trim())) await section(label);
    await section('Appearance');
    const palettes = [...document.querySelectorAll('[data-testid="palette-grid"] button')];
    const first = palettes.find((b) => b.getAttribute('aria-pressed') === 'true') ?? palettes[0];
    for (const card of palettes.filter((b) => b !== first).slice(0, 3)) { card.click(); await sleep(800) }
    q('[aria-label="Theme"] [aria-label="Dark"]').click();
    await sleep(1500);
    q('[aria-label="Theme"] [aria-label="Light"]').click();
    first.click();
    await sleep(800);
    await view('Time Log', () => q(timelog + ' [data-testid="worklog-row"]'));
    for (let i = 0; i < 10; i += 1) { await call('show_tray_popover'); await sleep(1200); await call('hide_tray_popover'); await sleep(600) }
    // Later, when the run asks: a timer started in the tracker, for the idle minute with a running timer.
    (async () => {
      await fetch(${JSON.stringify(gateUrl)} + 'timer');
      q('[data-testid="tracker-action"]').click();
      await until(() => q('[data-testid="elapsed"]'));
      await fetch(${JSON.stringify(gateUrl)} + 'timer-running');
    })();
    return { elements: document.getElementsByTagName('*').length };`
}

describe('side by side', () => {
  it('measures the program, Chromium and the engine floor', async () => {
    screen = new Screen()
    const empty = await screen.snap()

    // The demo's fakes: the Jira site with two weeks of worklogs, the account service with the user.
    // Today (and tomorrow, should the run cross midnight) hold a whole day of worklogs whatever the
    // hour, the weekday and the zone: the shell counts as shown once today's rows are.
    const jiraSeedPath = join(scratch, 'jira-seed.json')
    writeFileSync(jiraSeedPath, JSON.stringify(jiraSeed(new Date(), { wholeToday: true })))
    jira = spawn(FAKE_JIRA, ['0', jiraSeedPath], { stdio: ['ignore', 'pipe', 'inherit'] })
    const [line] = (await once(jira.stdout!, 'data')) as [Buffer]
    const jiraUrl = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(line.toString())![1]!
    hosted = await startFakeHosted({ quiet: true, seed: hostedSeed(jiraUrl) })

    // The program's home: signed in once in the driven build, whose pages and store are the product's.
    const home = join(scratch, 'kolvex-home')
    const env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      KOLVEX_DEMO_HOSTED_URL: hosted.url,
      KOLVEX_DEMO_HOSTED_ANON_KEY: hosted.anonKey,
      NO_AT_BRIDGE: '1',
    }
    mkdirSync(join(home, 'Downloads'), { recursive: true })
    const SHELL_SHOWN = `document.querySelector('[data-testid="view-timelog"] [data-testid="worklog-row"]')`
    const signIn = `const until = (test) => new Promise((resolve, reject) => { const end = Date.now() + 60000;
        const look = () => { if (test()) resolve(); else if (Date.now() > end) reject(new Error('timed out; the page shows ' + [...document.querySelectorAll('[data-testid]')].map((e) => e.dataset.testid).slice(0, 30).join(' '))); else setTimeout(look, 100) }; look() });
      const fill = (selector, value) => { const field = document.querySelector(selector);
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
        field.dispatchEvent(new Event('input', { bubbles: true })) };
      await until(() => document.querySelector('[data-testid="setup-wizard"] input[type="password"]'));
      fill('input[type="email"]', ${JSON.stringify(DEMO_USER.email)});
      fill('input[type="password"]', ${JSON.stringify(DEMO_USER.password)});
      document.querySelector('button[type="submit"]').click();
      // The first-run steps after the sign-in: the connection found in the account's vault is
      // confirmed, the browser extension's step skipped, the indexing runs.
      const steps = ['Proceed', 'Skip', 'Continue'];
      await until(() => {
        if (${SHELL_SHOWN}) return true;
        const wizard = document.querySelector('[data-testid="setup-wizard"]');
        if (wizard && wizard.dataset.step !== 'login') {
          const button = [...wizard.querySelectorAll('button')].find((b) => steps.includes(b.textContent.trim()) && !b.disabled);
          button?.click();
        }
        return false;
      });
      return true;`
    const signing = spawn(KOLVEX_E2E, ['--run-script', signIn], { env, stdio: ['ignore', 'ignore', 'pipe'] })
    let signErr = ''
    signing.stderr!.on('data', (chunk) => {
      signErr += chunk
    })
    for (let i = 0; i < 900 && !signErr.includes('kolvex-e2e: script'); i += 1) await pause(100)
    expect(/kolvex-e2e: script.*/.exec(signErr)?.[0]).toBe('kolvex-e2e: script result: true')
    await pause(3_000)
    await terminate(signing)

    // The program built to be driven shows the popover when this gate answers.
    let openGate: (() => void) | null = null
    gate = createServer((request, response) => {
      openGate = () => {
        response.writeHead(200, { 'Access-Control-Allow-Origin': '*' })
        response.end('go')
      }
    })
    await new Promise<void>((resolve) => gate!.listen(0, '127.0.0.1', resolve))
    const gateUrl = `http://127.0.0.1:${(gate.address() as { port: number }).port}/go`
    const showLater = `await fetch(${JSON.stringify(gateUrl)});
      await window.webkit.messageHandlers.kolvexIpc.postMessage({ cmd: 'show_tray_popover', args: {} });
      return true;`

    // Chromium's native side: the real core on the same fakes, signed in once in a profile kept for the runs.
    const profile = join(scratch, 'chromium-profile')
    let site: { origin: string } = { origin: '' }
    if (runs('chromium')) {
      const hostHome = join(scratch, 'host-home')
      mkdirSync(join(hostHome, 'data'), { recursive: true })
      backend = testHostBackend(TEST_HOST, ['--home', hostHome], {
        ...process.env,
        HOME: hostHome,
        XDG_DATA_HOME: join(hostHome, 'data'),
      })
      const served = await servePagesWithBridge(backend, hosted)
      pages = served.server
      site = served
      const context = await chromium.launchPersistentContext(profile, {
        executablePath: CHROMIUM,
        headless: true,
        args: CHROMIUM_FLAGS.filter((f) => !f.startsWith('--ozone')),
      })
      const page = context.pages()[0] ?? (await context.newPage())
      await page.goto(`${site.origin}/index.html`)
      // The same steps as in the program, by the same script.
      expect(await page.evaluate(`(async () => { ${signIn} })()`)).toBe(true)
      await pause(2_000)
      await context.close()
    }

    const chromiumApp = (path: string, size: string) =>
      spawn(
        CHROMIUM,
        [`--app=${site.origin}/${path}`, `--user-data-dir=${profile}`, ...CHROMIUM_FLAGS, `--window-size=${size}`],
        { env: { ...process.env, NO_AT_BRIDGE: '1' }, stdio: 'ignore' },
      )

    for (let round = 0; round < ROUNDS; round += 1) {
      // The product build, showing the signed-in shell.
      if (runs('kolvex')) {
        let trace = ''
        const { child, sample } = await measureStart(() => {
          const started = spawn(KOLVEX, [], {
            env: { ...env, KOLVEX_STARTUP_TRACE: '1' },
            stdio: ['ignore', 'ignore', 'pipe'],
          })
          started.stderr!.on('data', (chunk) => {
            trace += chunk
          })
          return started
        }, empty)
        record('kolvex shell', sample)
        console.log(
          trace
            .split('\n')
            .filter((l) => l.startsWith('kolvex: ') && l.includes(' after '))
            .join('; '),
        )
        await terminate(child)
      }
      // The driven build: the shell, then the popover over it.
      if (runs('kolvex-e2e')) {
        const { child, sample } = await measureStart(
          () => spawn(KOLVEX_E2E, ['--run-script', showLater], { env, stdio: 'ignore' }),
          empty,
        )
        record('kolvex-e2e shell', sample)
        record('kolvex-e2e +popover', await measureShow(() => openGate?.(), child.pid!))
        await terminate(child)
      }
      // Chromium: the main page in app mode, then the popover page in a second app window.
      if (runs('chromium')) {
        const { child, sample } = await measureStart(() => chromiumApp('index.html', '1100,720'), empty)
        record('chromium shell', sample)
        let second: ChildProcess | null = null
        record(
          'chromium +popover',
          await measureShow(() => {
            second = chromiumApp('popover.html', '400,560')
          }, child.pid!),
        )
        if (second) await terminate(second)
        await terminate(child)
      }
      // The engine's floor: one trivial page, then two windows sharing one web process.
      for (const [subject, args] of runs('floor')
        ? ([
            ['webkit floor', []],
            ['webkit floor 2 windows', ['--popover']],
          ] as const)
        : []) {
        const { child, sample } = await measureStart(
          () => spawn(FLOOR, [...args], { env: { ...process.env, NO_AT_BRIDGE: '1' }, stdio: 'ignore' }),
          empty,
          false,
        )
        record(subject, sample)
        await terminate(child)
      }
    }

    // The walk of every screen in the driven build (its own script in the page, no driver), then the
    // idle after it: the memory before, a minute after, and its growth over the idle stretch.
    let walk: Record<string, unknown> | null = null
    if (runs('walk')) {
      const knocks = await knockGate()
      gate2 = knocks.server
      await blankScreen(empty)
      screen.start()
      let walkErr = ''
      const walker = spawn(KOLVEX_E2E, ['--run-script', walkScript(SHELL_SHOWN, knocks.url)], {
        env,
        stdio: ['ignore', 'ignore', 'pipe'],
      })
      walker.stderr!.on('data', (chunk) => {
        walkErr += chunk
      })
      const goOn = await knocks.knocked('idle')
      await screen.settled(60_000, true)
      await screen.stop()
      await pause(IDLE_MS)
      const before = treeMemory(walker.pid!)
      const cpuBefore = treeCpuSeconds(walker.pid!)
      goOn()
      const started = Date.now()
      for (let i = 0; i < 6_000 && !walkErr.includes('kolvex-e2e: script'); i += 1) await pause(100)
      const result = /kolvex-e2e: script (.*)/.exec(walkErr)?.[1] ?? 'no answer'
      expect(result).toMatch(/^result: \{"elements":\d+\}$/)
      const walkMs = Date.now() - started
      const cpuAfter = treeCpuSeconds(walker.pid!)
      const walkCpuSeconds = cpuSpent(cpuBefore, cpuAfter)
      await pause(AFTER_WALK_IDLE_MS)
      const after = treeMemory(walker.pid!)
      const cpuIdleFrom = treeCpuSeconds(walker.pid!)
      const idle: { minute: number; pssMiB: number; pssAnonMiB: number }[] = []
      for (let minute = 1; minute <= IDLE_GROWTH_MINUTES; minute += 1) {
        await pause(60_000)
        const m = treeMemory(walker.pid!)
        idle.push({ minute, pssMiB: Number(m.pssMiB.toFixed(1)), pssAnonMiB: Number(m.pssAnonMiB.toFixed(1)) })
      }
      const cpuIdleTo = treeCpuSeconds(walker.pid!)
      const idleCpuSeconds = cpuSpent(cpuIdleFrom, cpuIdleTo)
      // A minute idle with a timer running, as the program sits most of a working day: what the
      // ticking clock and anything animating while it runs cost.
      ;(await knocks.knocked('timer'))()
      ;(await knocks.knocked('timer-running'))()
      await pause(IDLE_MS)
      const cpuTimerFrom = treeCpuSeconds(walker.pid!)
      await pause(60_000)
      const runningTimerMinuteCpuSeconds = cpuSpent(cpuTimerFrom, treeCpuSeconds(walker.pid!))
      await terminate(walker)
      const last = idle.at(-1) ?? { pssMiB: after.pssMiB, pssAnonMiB: after.pssAnonMiB }
      const round1 = (n: number) => Number(n.toFixed(1))
      const perProcess = (m: Memory) => Object.fromEntries(Object.entries(m.perProcess).map(([k, v]) => [k, round1(v)]))
      const perProcessAnon = (m: Memory) =>
        Object.fromEntries(Object.entries(m.perProcessAnon).map(([k, v]) => [k, round1(v)]))
      walk = {
        walkMs,
        walkCpuSeconds,
        elementsAfter: Number(/"elements":(\d+)/.exec(result)?.[1]),
        before: {
          pssMiB: round1(before.pssMiB),
          pssAnonMiB: round1(before.pssAnonMiB),
          perProcessPssMiB: perProcess(before),
          perProcessAnonMiB: perProcessAnon(before),
        },
        afterWalkIdle: {
          pssMiB: round1(after.pssMiB),
          pssAnonMiB: round1(after.pssAnonMiB),
          perProcessPssMiB: perProcess(after),
          perProcessAnonMiB: perProcessAnon(after),
        },
        idleMinutes: IDLE_GROWTH_MINUTES,
        idle,
        idleCpuSeconds,
        runningTimerMinuteCpuSeconds,
        afterWalkVsBefore: Number((after.pssMiB / before.pssMiB).toFixed(2)),
        idleGrowthMiB: round1(last.pssMiB - after.pssMiB),
        // PSS moves with whatever else on the machine maps the same libraries; the anonymous part
        // is the program's own, and the steadier figure on a shared machine.
        afterWalkAnonVsBefore: Number((after.pssAnonMiB / before.pssAnonMiB).toFixed(2)),
        idleAnonGrowthMiB: round1(last.pssAnonMiB - after.pssAnonMiB),
      }
      console.log(`walk: ${JSON.stringify(walk)}`)
    }

    const medians = () =>
      Object.fromEntries(
        Object.entries(samples).map(([k, list]) => [
          k,
          {
            firstPaintMs: Math.round(median(list.map((x) => x.firstPaintMs))),
            firstFrameMs: Math.round(median(list.map((x) => x.firstFrameMs))),
            pssMiB: Number(median(list.map((x) => x.memory.pssMiB)).toFixed(1)),
            pssAnonMiB: Number(median(list.map((x) => x.memory.pssAnonMiB)).toFixed(1)),
            privateMiB: Number(median(list.map((x) => x.memory.privateMiB)).toFixed(1)),
          },
        ]),
      )
    if (ONLY !== null) {
      console.log(JSON.stringify({ medians: medians(), walk }, null, 2))
      return
    }
    const summary = Object.fromEntries(
      Object.entries(samples).map(([subject, list]) => [
        subject,
        {
          firstPaintMs: Math.round(median(list.map((s) => s.firstPaintMs))),
          firstFrameMs: Math.round(median(list.map((s) => s.firstFrameMs))),
          pssMiB: Number(median(list.map((s) => s.memory.pssMiB)).toFixed(1)),
          pssAnonMiB: Number(median(list.map((s) => s.memory.pssAnonMiB)).toFixed(1)),
          privateMiB: Number(median(list.map((s) => s.memory.privateMiB)).toFixed(1)),
          rssMiB: Number(median(list.map((s) => s.memory.rssMiB)).toFixed(1)),
          processes: median(list.map((s) => s.memory.processes)),
          runs: list.map((s) => ({
            firstPaintMs: Math.round(s.firstPaintMs),
            firstFrameMs: Math.round(s.firstFrameMs),
            pssMiB: Number(s.memory.pssMiB.toFixed(1)),
            pssAnonMiB: Number(s.memory.pssAnonMiB.toFixed(1)),
            perProcessPssMiB: Object.fromEntries(
              Object.entries(s.memory.perProcess).map(([k, v]) => [k, Number(v.toFixed(1))]),
            ),
            perProcessAnonMiB: Object.fromEntries(
              Object.entries(s.memory.perProcessAnon).map(([k, v]) => [k, Number(v.toFixed(1))]),
            ),
          })),
        },
      ]),
    )
    const ratio = (a: number, b: number) => Number((a / b).toFixed(2))
    const s = summary as Record<
      string,
      { firstPaintMs: number; firstFrameMs: number; pssMiB: number; pssAnonMiB: number }
    >
    const ratios = {
      shellMemoryVsChromium: ratio(s['kolvex shell']!.pssMiB, s['chromium shell']!.pssMiB),
      shellAnonMemoryVsChromium: ratio(s['kolvex shell']!.pssAnonMiB, s['chromium shell']!.pssAnonMiB),
      shellFirstPaintVsChromium: ratio(s['kolvex shell']!.firstPaintMs, s['chromium shell']!.firstPaintMs),
      shellMemoryVsFloor: ratio(s['kolvex shell']!.pssMiB, s['webkit floor']!.pssMiB),
      shellFirstFrameVsChromium: ratio(s['kolvex shell']!.firstFrameMs, s['chromium shell']!.firstFrameMs),
      shellFirstFrameVsFloor: ratio(s['kolvex shell']!.firstFrameMs, s['webkit floor']!.firstFrameMs),
      popoverMemoryVsChromium: ratio(s['kolvex-e2e +popover']!.pssMiB, s['chromium +popover']!.pssMiB),
      popoverMemoryVsFloor: ratio(s['kolvex-e2e +popover']!.pssMiB, s['webkit floor 2 windows']!.pssMiB),
      popoverFirstFrameVsChromium: ratio(s['kolvex-e2e +popover']!.firstFrameMs, s['chromium +popover']!.firstFrameMs),
    }
    const report = {
      when: new Date().toISOString(),
      rounds: ROUNDS,
      method:
        'median of the rounds; times from the spawn (popover: from the request) to the first frame on the X screen; memory: sum of PSS over the process tree after the screen settled and 5 s idle',
      targets: {
        memoryVsChromium: 0.6,
        memoryVsFloor: 1.6,
        firstPaintVsChromium: 1.0,
        firstFrameVsChromium: 0.8,
        afterWalkVsBefore: 1.15,
        idleGrowthMiB: 5,
      },
      ratios: {
        ...ratios,
        ...(walk
          ? {
              afterWalkVsBefore: walk.afterWalkVsBefore,
              idleGrowthMiB: walk.idleGrowthMiB,
              afterWalkAnonVsBefore: walk.afterWalkAnonVsBefore,
              idleAnonGrowthMiB: walk.idleAnonGrowthMiB,
            }
          : {}),
      },
      subjects: summary,
      walk,
    }
    mkdirSync(join(BUILD, 'artifacts'), { recursive: true })
    writeFileSync(OUT, JSON.stringify(report, null, 2))
    console.log(
      JSON.stringify(
        {
          ratios,
          medians: Object.fromEntries(
            Object.entries(summary).map(([k, v]) => [
              k,
              { firstPaintMs: v.firstPaintMs, firstFrameMs: v.firstFrameMs, pssMiB: v.pssMiB },
            ]),
          ),
        },
        null,
        2,
      ),
    )
  }, 3_600_000)
})
