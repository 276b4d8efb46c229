// The real program in WebKitGTK (the driven build `kolvex-capture`, whose pages are built here
// against the fake hosted service), signed in with a password, with a fake Jira site: screenshots of
// the main window's shell in light and dark, with a ticketless timer running, and full-screen
// captures, the last with the tray popover at its place over the shell (and a check that a time log
// row's still fields and its inputs draw alike); then every settings section in
// dark and light, and a palette chosen there that the popover follows; into
// <build>/artifacts/real-program/. Run through scripts/capture-real-program (a private Xvfb display
// and session bus); evidence to look at, never part of the test run.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { build } from 'vite'
import { afterAll, describe, expect, it } from 'vitest'
import { fakeJiraExecutable, startFakeJira, type FakeJira } from '../../e2e/fakeJira'
import { UI_ROOT } from '../../e2e/harness'
import { countChanged, type Region } from '../../e2e/png'
import { formatJiraDateMs } from '../../shared/time/jira'
import { startFakeHosted, type FakeHosted } from '../fake-hosted/server.mjs'

const BUILD = process.env.KOLVEX_BUILD_DIR ?? join(UI_ROOT, '..', 'build')
const OUT = join(BUILD, 'artifacts', 'real-program')
const EMAIL = 'ada@example.com'
const PASSWORD = 'secret-1'
function morning(hour: number, minute = 0): string {
  const now = new Date()
  return formatJiraDateMs(new Date(now.getFullYear(), now.getMonth(), now.getDate(), hour, minute).getTime())
}
const JIRA_SEED = {
  users: [{ accountId: 'acc-ada', displayName: 'Ada Example', emailAddress: EMAIL, apiToken: 'jira-secret' }],
  issues: [
    {
      id: '10001',
      key: 'KOL-1',
      updatedMs: 1714987800000,
      fields: {
        summary: 'Fix the login page',
        status: { statusCategory: { key: 'indeterminate' } },
        issuetype: { name: 'Task' },
      },
    },
    {
      id: '10002',
      key: 'KOL-2',
      updatedMs: 1714987800000,
      fields: {
        summary: 'Write the release notes',
        status: { statusCategory: { key: 'new' } },
        issuetype: { name: 'Task' },
      },
    },
  ],
  // Two worklogs this morning, so that the time log has rows.
  worklogs: [
    {
      id: '20001',
      issue: 'KOL-1',
      author: 'acc-ada',
      started: morning(8),
      timeSpentSeconds: 3_600,
      commentText: 'Reproduced the bug',
    },
    { id: '20002', issue: 'KOL-2', author: 'acc-ada', started: morning(9, 30), timeSpentSeconds: 1_800 },
  ],
}

let jira: FakeJira | null = null
let hosted: FakeHosted | null = null
let driverProcess: ChildProcess | null = null
const cleanup: string[] = []

afterAll(async () => {
  driverProcess?.kill('SIGKILL')
  await hosted?.close()
  await jira?.close()
  for (const dir of cleanup) rmSync(dir, { recursive: true, force: true })
})

async function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number }
      server.close(() => resolve(port))
    })
  })
}

/** A WebDriver session of WebKitWebDriver over plain HTTP. */
class Driver {
  session = ''
  constructor(private readonly base: string) {}

  async send(method: string, path: string, body?: unknown): Promise<unknown> {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const reply = (await response.json()) as { value: unknown }
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(reply.value)}`)
    return reply.value
  }

  at(path: string): string {
    return `/session/${this.session}${path}`
  }

  /** Runs an async script in the current window; `done` hands back its value. */
  run<T>(body: string): Promise<T> {
    return this.send('POST', this.at('/execute/async'), {
      script: `const done = arguments[0]; ${body}`,
      args: [],
    }) as Promise<T>
  }

  /** Waits until the expression is truthy in the page (polled in the page). */
  async until(expression: string, timeoutMs = 20_000): Promise<void> {
    const ok = await this.run<boolean>(`const end = Date.now() + ${timeoutMs};
      const look = () => { let v = false; try { v = ${expression} } catch { v = false }
        if (v) done(true); else if (Date.now() > end) done(false); else setTimeout(look, 50) }; look();`)
    if (!ok) throw new Error(`timed out waiting for ${expression}`)
  }

  async element(css: string): Promise<string> {
    const found = (await this.send('POST', this.at('/element'), { using: 'css selector', value: css })) as Record<
      string,
      string
    >
    return Object.values(found)[0]!
  }

  async type(css: string, text: string): Promise<void> {
    await this.send('POST', this.at(`/element/${await this.element(css)}/value`), { text })
  }

  async click(css: string): Promise<void> {
    await this.send('POST', this.at(`/element/${await this.element(css)}/click`), {})
  }

  async toTitle(title: string): Promise<void> {
    for (const handle of (await this.send('GET', this.at('/window/handles'))) as string[]) {
      await this.send('POST', this.at('/window'), { handle })
      if ((await this.send('GET', this.at('/title'))) === title) return
    }
    throw new Error(`no window titled ${title}`)
  }

  /** The current window's picture (PNG), two animation frames after now. */
  async picture(): Promise<Buffer> {
    await this.run('requestAnimationFrame(() => requestAnimationFrame(() => done(true)))')
    return Buffer.from((await this.send('GET', this.at('/screenshot'))) as string, 'base64')
  }

  async windowShot(name: string): Promise<void> {
    writeFileSync(join(OUT, `${name}.png`), await this.picture())
  }

  call(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    return this
      .run(`window.webkit.messageHandlers.kolvexIpc.postMessage({cmd: ${JSON.stringify(cmd)}, args: ${JSON.stringify(args)}})
      .then((r) => done(typeof r === 'string' ? JSON.parse(r) : r), (e) => done({ threw: String(e) }))`)
  }
}

/** The whole X screen, as a user sees it. */
function screenShot(name: string): void {
  execFileSync('import', ['-window', 'root', join(OUT, `${name}.png`)])
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

describe('the real program', () => {
  it('shows the signed-in shell, light and dark, and the popover at its place', async () => {
    mkdirSync(OUT, { recursive: true })
    jira = await startFakeJira(fakeJiraExecutable(join(BUILD, 'tests', 'shell', 'kolvex-test-host')), JIRA_SEED)
    hosted = await startFakeHosted({ quiet: true })
    const { id } = hosted.addUser({ email: EMAIL, password: PASSWORD })
    hosted.seed({ credentials: { [id]: { atlassian_url: jira.origin, email: EMAIL, token: 'jira-secret' } } })

    // The product's pages, built against this fake service, embedded into the driven program.
    const pages = join(BUILD, 'capture-pages')
    process.env.VITE_HOSTED_URL = hosted.url
    process.env.VITE_HOSTED_ANON_KEY = hosted.anonKey
    await build({
      root: UI_ROOT,
      configFile: join(UI_ROOT, 'vite.config.ts'),
      logLevel: 'warn',
      build: { outDir: pages, emptyOutDir: true },
    })
    execFileSync(process.execPath, [join(UI_ROOT, 'tools', 'gen-asset-manifest.mjs'), pages], { stdio: 'inherit' })
    execFileSync('cmake', ['--build', BUILD, '--target', 'kolvex-capture'], { stdio: 'inherit' })

    const home = mkdtempSync(join(tmpdir(), 'kolvex-capture-'))
    cleanup.push(home)
    const port = await freePort()
    driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
      stdio: 'ignore',
      env: {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_CACHE_HOME: join(home, 'cache'),
        NO_AT_BRIDGE: '1',
      },
    })
    const driver = new Driver(`http://127.0.0.1:${port}`)
    for (let i = 0; ; i += 1) {
      const ready = await driver.send('GET', '/status').then(
        (v) => (v as { ready: boolean }).ready,
        () => false,
      )
      if (ready) break
      if (i > 100) throw new Error('WebKitWebDriver did not start')
      await pause(100)
    }
    const created = (await driver.send('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': {
            binary: join(BUILD, 'tests', 'shell', 'kolvex-capture'),
            args: ['--automation'],
          },
        },
      },
    })) as { sessionId: string }
    driver.session = created.sessionId
    await driver.send('POST', driver.at('/timeouts'), { script: 30_000 })
    await driver.toTitle('Velmora')

    // The first-run flow: a password sign-in; the vault's Jira connection is restored, the extension
    // offer declined, the issues indexed, and the shell comes up connected.
    await driver.until(`document.querySelector('[data-testid="setup-wizard"]')`)
    await pause(1_500)
    await driver.windowShot('wizard-sign-in')
    await driver.type('input[type="email"]', EMAIL)
    await driver.type('input[type="password"]', PASSWORD)
    await driver.click('button[type="submit"]')
    await driver.until(`document.querySelector('[data-testid="setup-wizard"][data-step="extension"]')`)
    // No picture of the extension offer or the indexing: WebKitWebDriver's screenshot of those two
    // steps never answered (the session's other pictures do).
    await driver.run(
      `[...document.querySelectorAll('button')].find((b) => b.textContent === 'Skip').click(); done(true)`,
    )
    await driver.until(`document.querySelector('[data-testid="indexing-status"]')?.textContent.startsWith('Done')`)
    await driver.until(
      `document.querySelector('[data-testid="main-shell"]') && document.querySelector('[aria-label="Time Log"]')`,
    )
    await pause(1_500)
    await driver.windowShot('main-shell-light')
    screenShot('screen-main-shell-light')

    // A time log row draws its fields still until the pointer or the focus enters it; WebKit must
    // draw the still fields and the inputs that replace them alike.
    await driver.until(`document.querySelector('[data-testid="worklog-row"] [data-testid="field-group"][data-still]')`)
    const fields =
      (await driver.run(`const r = document.querySelector('[data-testid="worklog-row"] [data-testid="field-group"]').getBoundingClientRect();
      done({ x: r.x * devicePixelRatio, y: r.y * devicePixelRatio, width: r.width * devicePixelRatio, height: r.height * devicePixelRatio })`)) as Region
    const still = await driver.picture()
    await driver.run(`document.querySelector('[data-testid="worklog-row"] .tl-chip').focus(); done(true)`)
    await driver.until(`document.querySelector('[data-testid="worklog-row"]').querySelectorAll('input').length === 4`)
    await driver.run(`document.activeElement.blur(); done(true)`)
    expect(countChanged(still, await driver.picture(), fields)).toBe(0)

    // A ticketless timer started ten minutes ago.
    const start = new Date(Date.now() - 10 * 60_000)
    const hhmm = `${String(start.getHours()).padStart(2, '0')}:${String(start.getMinutes()).padStart(2, '0')}`
    await driver.run(
      `const field = document.querySelector('input[placeholder="HH:MM"]'); field.focus(); field.select(); done(true)`,
    )
    await driver.type('input[placeholder="HH:MM"]', `\uE003\uE003\uE003\uE003\uE003${hhmm}`)
    await driver.click('[data-testid="tracker-action"]')
    await driver.until(`document.querySelector('[data-testid="tracker-action"]')?.dataset.state !== 'start'`)
    await driver.until(`document.querySelector('[data-testid="elapsed"]')`)
    await pause(1_000)
    await driver.windowShot('main-shell-running-light')

    // This month's reports; then a new entry opened by its shortcut, at the minute of its opening
    // with the ticket field focused, and closed again by Escape.
    await driver.click('[aria-label="Reports"]')
    await driver.until(
      `document.querySelector('[data-view="reports"][data-active="true"] .recharts-xAxis-tick-labels text')`,
    )
    await pause(800)
    await driver.windowShot('reports-light')
    await driver.click('[aria-label="Time Log"]')
    await driver.until(`document.querySelector('[data-view="timelog"][data-active="true"]')`)
    await driver.run(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true })); done(true)`)
    await driver.until(
      `document.querySelector('[data-testid="drawer-new-entry"][data-open="true"]') && document.activeElement?.getAttribute('data-testid') === 'ticket-input'`,
    )
    await pause(500)
    await driver.windowShot('new-entry-light')
    await driver.run(
      `document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); done(true)`,
    )
    await driver.until(`document.querySelector('[data-testid="drawer-new-entry"][data-open="false"]')`)

    // Dark, as the appearance settings set it.
    await driver.run(`localStorage.setItem('kolvex-color-scheme', 'dark');
      window.dispatchEvent(new StorageEvent('storage', { key: 'kolvex-color-scheme', newValue: 'dark' })); done(true)`)
    await driver.until(`document.documentElement.getAttribute('data-mantine-color-scheme') === 'dark'`)
    await pause(500)
    await driver.windowShot('main-shell-running-dark')
    screenShot('screen-main-shell-dark')

    // The tray popover, shown over the shell at its place.
    expect(await driver.call('show_tray_popover')).toEqual({ ok: true, value: null })
    await driver.toTitle('Velmora Popover')
    await driver.until(`document.querySelector('[data-testid="timer-card"]')`)
    await pause(500)
    await driver.windowShot('popover-dark')
    screenShot('screen-popover-over-shell-dark')

    // The settings, every section in dark and light; then a palette chosen there, which the popover follows.
    expect(await driver.call('hide_tray_popover')).toEqual({ ok: true, value: null })
    await driver.toTitle('Velmora')
    await driver.click('[aria-label="Settings"]')
    await driver.until(`document.querySelector('[data-settings-section="profile"][data-active="true"]')`)
    const sections = ['profile', 'general', 'reporting', 'goals', 'theme', 'extensions', 'updates', 'jira']
    for (const mode of ['dark', 'light']) {
      await driver.run(`localStorage.setItem('kolvex-color-scheme', '${mode}');
        window.dispatchEvent(new StorageEvent('storage', { key: 'kolvex-color-scheme', newValue: '${mode}' })); done(true)`)
      await driver.until(`document.documentElement.getAttribute('data-mantine-color-scheme') === '${mode}'`)
      for (const [index, id] of sections.entries()) {
        await driver.click(`nav[aria-label="Settings sections"] button:nth-child(${index + 1})`)
        await driver.until(
          `document.querySelector('[data-settings-section="${id}"][data-active="true"]:not([data-direction])')`,
        )
        await pause(300)
        await driver.windowShot(`settings-${id}-${mode}`)
      }
    }
    await driver.click('nav[aria-label="Settings sections"] button:nth-child(5)')
    await driver.until(
      `document.querySelector('[data-settings-section="theme"][data-active="true"]:not([data-direction])')`,
    )
    await driver.click('[aria-label="Palette color mode"] button:nth-child(2)')
    await driver.click('[aria-label="Sakura Night"]')
    await driver.until(
      `getComputedStyle(document.documentElement).getPropertyValue('--kv-primary-500').trim().toLowerCase() === '#c04070'`,
    )
    await pause(300)
    await driver.windowShot('settings-theme-sakura-light')
    expect(await driver.call('show_tray_popover')).toEqual({ ok: true, value: null })
    await driver.toTitle('Velmora Popover')
    await driver.until(
      `getComputedStyle(document.documentElement).getPropertyValue('--kv-primary-500').trim().toLowerCase() === '#c04070'`,
    )
    await pause(300)
    await driver.windowShot('popover-sakura-light')
    screenShot('screen-popover-over-settings-sakura-light')

    // The session's end closes the program; the driver goes with it in afterAll either way.
    await driver.send('DELETE', driver.at('')).catch(() => undefined)
  }, 600_000)
})
