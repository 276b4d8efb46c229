// Drives Debian's Chromium through playwright-core against the built pages. An init script plays the
// shell's injected bridge (window.__KOLVEX_IPC__ and the kolvexIpc message handler) and relays every
// call to a NativeBackend in this process; native events are pushed into every open page.
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { mkdirSync, readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { join } from 'node:path'
import type { Json } from '../shared/bridge/types'
import type { NativeBackend } from './backend'
import { serveDist, type StaticServer } from './server'

export const UI_ROOT = fileURLToPath(new URL('..', import.meta.url))
export const DIST = join(UI_ROOT, 'dist')
export const ARTIFACTS = process.env.KOLVEX_ARTIFACTS ?? join(UI_ROOT, '..', 'build', 'artifacts')

/** One entry of the ordered log of what the pages did through the bridge. */
export type RelayEntry =
  | { kind: 'call'; page: string; cmd: string; args: unknown }
  | { kind: 'rendered'; page: string }
  | { kind: 'csp'; page: string; directive: string; blocked: string }

const SHELL_STAND_IN = `(() => {
  const relay = (entry) => window.__kolvexRelay(entry);
  window.__KOLVEX_IPC__ = {};
  window.webkit = { messageHandlers: { kolvexIpc: { postMessage: (message) => relay({ kind: 'call', message }) } } };
  document.addEventListener('securitypolicyviolation', (event) => {
    relay({ kind: 'csp', directive: event.violatedDirective, blocked: String(event.blockedURI) });
  });
  const observer = new MutationObserver(() => {
    const root = document.getElementById('root');
    if (root && root.firstElementChild) { observer.disconnect(); relay({ kind: 'rendered' }); }
  });
  observer.observe(document, { childList: true, subtree: true });
})();`

// Errors that the browser raises on the window itself reach neither the console nor the page-error
// event in Chromium: "ResizeObserver loop completed with undelivered notifications" is one (WebKitGTK
// writes it to the console as an error, which the real-shell suite counts). They carry no thrown
// value, which sets them apart from a script's errors (page errors already), and are relayed here as
// page errors of their own, on every page.
const WINDOW_ERRORS = `window.addEventListener('error', (event) => {
  if (event.error == null) window.__kolvexWindowError(String(event.message));
});`

export interface Harness {
  origin: string
  backend: NativeBackend
  log: RelayEntry[]
  pageErrors: string[]
  context: BrowserContext
  /** Opens a page ("index.html" or "popover.html") and waits until its interface rendered. */
  open(path: string, readySelector: string): Promise<Page>
  /** The calls of one command, in order. */
  callsOf(cmd: string): Extract<RelayEntry, { kind: 'call' }>[]
  screenshot(page: Page, name: string): Promise<string>
  close(): Promise<void>
}

let browser: Browser | null = null

/** The one browser of a test file; closed by closeBrowser. */
export async function launchBrowser(): Promise<Browser> {
  browser ??= await chromium.launch({
    executablePath: process.env.KOLVEX_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  })
  return browser
}

export async function closeBrowser(): Promise<void> {
  await browser?.close()
  browser = null
}

export function readManifest(): string[] {
  return JSON.parse(readFileSync(join(DIST, 'asset-manifest.json'), 'utf8')) as string[]
}

let sharedServer: StaticServer | null = null

async function server(): Promise<StaticServer> {
  sharedServer ??= await serveDist(DIST, readManifest())
  return sharedServer
}

export async function closeServer(): Promise<void> {
  await sharedServer?.close()
  sharedServer = null
}

export interface HarnessOptions {
  backend: NativeBackend
  colorScheme?: 'light' | 'dark'
  /** Leave out the shell stand-in: the pages run as in a plain browser. */
  withoutShell?: boolean
  /** Serve these pages instead of the product's build (test pages of a module, see buildTestPages). */
  site?: StaticServer
}

/** A fresh browser context (its own local storage) over the built pages and the given native side. */
export async function createHarness({
  backend,
  colorScheme = 'light',
  withoutShell = false,
  site,
}: HarnessOptions): Promise<Harness> {
  const { origin } = site ?? (await server())
  const context = await (await launchBrowser()).newContext({ colorScheme, viewport: { width: 1100, height: 720 } })
  const log: RelayEntry[] = []
  const pageErrors: string[] = []
  const pages = new Set<Page>()
  const pageName = (page: Page) => new URL(page.url()).pathname.replace(/^\//, '') || 'index.html'
  await context.exposeBinding('__kolvexWindowError', ({ page }, message: string) => {
    pageErrors.push(`${pageName(page)}: ${message}`)
  })
  await context.addInitScript(WINDOW_ERRORS)

  const dispatch = (page: Page, fn: string, first: unknown, second: unknown) =>
    page
      .evaluate(
        ([f, a, b]) => {
          const ipc = (window as unknown as { __KOLVEX_IPC__?: Record<string, (x: unknown, y: unknown) => void> })
            .__KOLVEX_IPC__
          ipc?.[f as string]?.(a, b)
        },
        [fn, first, second] as const,
      )
      .catch(() => {})

  const stopEvents = backend.onEvent((name, payload) => {
    // "shell:<what>" lines of the test host record effects on the shell; they are not page events.
    if (name.startsWith('shell:')) return
    for (const page of pages) void dispatch(page, 'dispatchEvent', name, payload)
  })

  if (!withoutShell) {
    await context.exposeBinding(
      '__kolvexRelay',
      async (
        { page },
        entry: { kind: string; message?: { cmd: string; args: Json }; directive?: string; blocked?: string },
      ) => {
        const name = pageName(page)
        if (entry.kind === 'rendered') {
          log.push({ kind: 'rendered', page: name })
          return null
        }
        if (entry.kind === 'csp') {
          log.push({ kind: 'csp', page: name, directive: String(entry.directive), blocked: String(entry.blocked) })
          return null
        }
        const { cmd, args } = entry.message ?? { cmd: '', args: null }
        log.push({ kind: 'call', page: name, cmd, args })
        return backend.call(cmd, args, (id, message) => {
          void dispatch(page, 'dispatchChannel', id, message)
        })
      },
    )
    await context.addInitScript(SHELL_STAND_IN)
  }

  return {
    origin,
    backend,
    log,
    pageErrors,
    context,
    async open(path, readySelector) {
      const page = await context.newPage()
      pages.add(page)
      page.on('pageerror', (error) => pageErrors.push(`${path}: ${error.message}`))
      page.on('console', (message) => {
        if (message.type() === 'error') pageErrors.push(`${path} console: ${message.text()}`)
      })
      page.on('close', () => pages.delete(page))
      await page.goto(`${origin}/${path}`)
      await page.waitForSelector(readySelector)
      await page.evaluate(() => document.fonts.ready)
      return page
    },
    callsOf(cmd) {
      return log.filter(
        (entry): entry is Extract<RelayEntry, { kind: 'call' }> => entry.kind === 'call' && entry.cmd === cmd,
      )
    },
    async screenshot(page, name) {
      mkdirSync(ARTIFACTS, { recursive: true })
      const path = join(ARTIFACTS, `${name}.png`)
      await page.screenshot({ path })
      return path
    },
    async close() {
      stopEvents()
      await context.close()
      await backend.close()
    },
  }
}
