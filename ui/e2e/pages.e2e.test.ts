// The built pages in Chromium, with the bridge relayed to the TypeScript model of the native side.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import type { Page } from 'playwright-core'
import { afterAll, afterEach, describe, expect, it } from 'vitest'
import { PALETTES } from '../shared/theme/palettes'
import { defaultBackend, modelBackend } from './backend'
import { DIST, closeBrowser, closeServer, createHarness, readManifest, type Harness } from './harness'

// The page is up once the gate shows anything: the splash, the first-run flow or the shell.
const MAIN_READY = '[data-testid="splash"], [data-testid="setup-wizard"], [data-testid="main-shell"]'
const POPOVER_READY = '[data-testid="popover-frame"]'
/** Tests that seed or read the TypeScript model run only when it is the native side. */
const modelOnly = it.skipIf(Boolean(process.env.KOLVEX_TEST_HOST))

let harness: Harness | null = null

afterEach(async () => {
  if (harness) {
    const { log, pageErrors } = harness
    await harness.close()
    harness = null
    // Every test fails on a page error, a console error or a blocked resource.
    expect(pageErrors).toEqual([])
    expect(log.filter((entry) => entry.kind === 'csp')).toEqual([])
  }
})

afterAll(async () => {
  await closeBrowser()
  await closeServer()
})

async function start(options: Parameters<typeof createHarness>[0]): Promise<Harness> {
  harness = await createHarness(options)
  return harness
}

function themeState(page: Page) {
  return page.evaluate(() => {
    const style = getComputedStyle(document.documentElement)
    return {
      scheme: document.documentElement.getAttribute('data-mantine-color-scheme'),
      primary: style.getPropertyValue('--kv-primary-500').trim().toLowerCase(),
      body: style.getPropertyValue('--kv-bg-body').trim().toLowerCase(),
    }
  })
}

function palette(id: string) {
  const found = PALETTES.find((p) => p.id === id)
  if (!found) throw new Error(id)
  return found.schemes
}

async function setStoredAppearance(page: Page, entries: Record<string, string>) {
  await page.evaluate((values) => {
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value)
  }, entries)
}

describe('the build', () => {
  modelOnly('lists every built file in the manifest, with both pages at the root and relative asset addresses', () => {
    const walk = (dir: string): string[] =>
      readdirSync(dir).flatMap((name) => {
        const path = join(dir, name)
        return statSync(path).isDirectory() ? walk(path) : [relative(DIST, path)]
      })
    const manifest = readManifest()
    expect(manifest).toEqual(
      walk(DIST)
        .filter((path) => path !== 'asset-manifest.json')
        .sort(),
    )
    expect(manifest).toEqual(expect.arrayContaining(['index.html', 'popover.html', 'start.js']))
    for (const page of ['index.html', 'popover.html']) {
      const html = readFileSync(join(DIST, page), 'utf8')
      const references = [...html.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]!)
      expect(references.length).toBeGreaterThan(1)
      for (const reference of references) {
        expect(reference, `${page}: ${reference}`).toMatch(/^\.\//)
        expect(manifest, `${page}: ${reference}`).toContain(reference.slice(2))
      }
      expect(html).toMatch(/<script type="module" crossorigin src="\.\/assets\/[^"]+\.js"><\/script>/)
      expect(html).toMatch(/<link rel="modulepreload" crossorigin href="\.\/assets\/shared-[^"]+\.js">/)
      expect(html).toContain('http-equiv="Content-Security-Policy"')
    }
    const main = readFileSync(join(DIST, 'index.html'), 'utf8')
    expect(main.indexOf('src="./start.js"')).toBeLessThan(main.indexOf('type="module"'))
    expect(readFileSync(join(DIST, 'popover.html'), 'utf8')).not.toContain('start.js')
    expect(existsSync(join(DIST, 'asset-manifest.json'))).toBe(true)
  })
})

describe('the main page start-up', () => {
  it.each(['light', 'dark'] as const)(
    'sets the icon before the interface renders (system %s, nothing stored)',
    async (system) => {
      const h = await start({ backend: defaultBackend(), colorScheme: system })
      await h.open('index.html', MAIN_READY)
      const expected = { palette: 'kolvex', dark: system === 'dark', mode: 'system' }
      const iconCalls = h.callsOf('set_app_icon')
      // Once by the start script in the page head, once by the root component after its first render.
      expect(iconCalls.map((c) => c.args)).toEqual([expected, expected])
      const firstIcon = h.log.indexOf(iconCalls[0]!)
      const rendered = h.log.findIndex((entry) => entry.kind === 'rendered')
      expect(rendered).toBeGreaterThan(-1)
      expect(firstIcon).toBeLessThan(rendered)
      expect(h.log[0]).toEqual({ kind: 'call', page: 'index.html', cmd: 'set_app_icon', args: expected })
    },
  )

  modelOnly('uses the stored palette and mode, for the icon and for the theme', async () => {
    const backend = modelBackend()
    const h = await start({ backend })
    const page = await h.open('index.html', MAIN_READY)
    await setStoredAppearance(page, { 'color-palette': 'love', 'kolvex-color-scheme': 'dark' })
    h.log.length = 0
    await page.reload()
    await page.waitForSelector(MAIN_READY)
    expect(h.callsOf('set_app_icon').map((c) => c.args)).toEqual([
      { palette: 'love', dark: true, mode: 'dark' },
      { palette: 'love', dark: true, mode: 'dark' },
    ])
    expect(await themeState(page)).toEqual({
      scheme: 'dark',
      primary: '#c2185b',
      body: palette('love').dark.background.body,
    })
    expect(backend.native.settings.get('icon_palette')).toBe('love')
    expect(backend.native.settings.get('icon_dark')).toBe('1')
  })

  it('passes an unknown palette on unchanged and themes the page with the fallback palette', async () => {
    const h = await start({ backend: defaultBackend() })
    const page = await h.open('index.html', MAIN_READY)
    await setStoredAppearance(page, { 'color-palette': 'Kolvex', 'kolvex-color-scheme': 'light' })
    h.log.length = 0
    await page.reload()
    await page.waitForSelector(MAIN_READY)
    expect(h.callsOf('set_app_icon')[0]?.args).toEqual({ palette: 'Kolvex', dark: false, mode: 'light' })
    expect((await themeState(page)).primary).toBe(palette('vyn').light.primary[500])
  })

  modelOnly('loads outside the shell without calling anything and without an error', async () => {
    const h = await start({ backend: modelBackend(), withoutShell: true })
    const page = await h.open('index.html', MAIN_READY)
    expect(await page.evaluate(() => '__KOLVEX_IPC__' in window)).toBe(false)
    expect(h.log).toEqual([])
  })
})

describe('palettes and appearance at run time', () => {
  it('switches palette on "palette-change" and appearance on the mode key, in both windows', async () => {
    const h = await start({ backend: defaultBackend(), colorScheme: 'light' })
    const main = await h.open('index.html', MAIN_READY)
    const popover = await h.open('popover.html', POPOVER_READY)
    expect(await themeState(main)).toMatchObject({ scheme: 'light', primary: '#c0c000' })

    // The appearance settings change the palette in this page with an event, and store it for the other window.
    await main.evaluate(() => {
      localStorage.setItem('color-palette', 'aurora')
      window.dispatchEvent(new CustomEvent('palette-change', { detail: 'aurora' }))
    })
    await expect.poll(() => themeState(main)).toMatchObject({ primary: '#009e82', body: '#f0f7f5' })
    await expect.poll(() => themeState(popover)).toMatchObject({ primary: '#009e82' })

    // The mode switch writes the key and announces it with a synthetic storage event.
    await main.evaluate(() => {
      localStorage.setItem('kolvex-color-scheme', 'dark')
      window.dispatchEvent(new StorageEvent('storage', { key: 'kolvex-color-scheme', newValue: 'dark' }))
    })
    await expect.poll(() => themeState(main)).toEqual({ scheme: 'dark', primary: '#00c9a7', body: '#131e1c' })
    await expect.poll(() => themeState(popover)).toMatchObject({ scheme: 'dark', primary: '#00c9a7' })
    // Switching at run time leaves the icon to whoever changed the palette.
    expect(h.callsOf('set_app_icon').filter((c) => c.page === 'popover.html')).toEqual([])
  })

  it('draws every palette in light and dark (screenshots for review)', async () => {
    for (const mode of ['light', 'dark'] as const) {
      const h = await start({ backend: defaultBackend(), colorScheme: mode })
      const main = await h.open('index.html', MAIN_READY)
      const popover = await h.open('popover.html', POPOVER_READY)
      await popover.setViewportSize({ width: 400, height: 560 })
      for (const { id, schemes } of PALETTES) {
        for (const page of [main, popover]) {
          await page.evaluate((palette) => {
            localStorage.setItem('color-palette', palette)
            window.dispatchEvent(new CustomEvent('palette-change', { detail: palette }))
          }, id)
          await expect
            .poll(() => themeState(page))
            .toEqual({
              scheme: mode,
              primary: schemes[mode].primary[500].toLowerCase(),
              body: schemes[mode].background.body.toLowerCase(),
            })
        }
        await h.screenshot(main, `main-${id}-${mode}`)
        await h.screenshot(popover, `popover-${id}-${mode}`)
      }
      const { pageErrors, log } = h
      await h.close()
      harness = null
      expect(pageErrors).toEqual([])
      expect(log.filter((entry) => entry.kind === 'csp')).toEqual([])
    }
  })
})

describe('the bridge in the page', () => {
  modelOnly('round-trips commands, error texts, events and channels through the relay', async () => {
    const backend = modelBackend({
      config: { baseUrl: 'https://kv.example', email: 'e', apiToken: 't' },
      issues: Array.from({ length: 120 }, (_, i) => ({
        issueKey: `KV-${i}`,
        issueId: String(i),
        summary: `Issue ${i}`,
      })),
    })
    const h = await start({ backend })
    const page = await h.open('index.html', MAIN_READY)
    const result = await page.evaluate(async () => {
      const handler = window.webkit!.messageHandlers!.kolvexIpc!
      const ipc = window.__KOLVEX_IPC__!
      const events: unknown[] = []
      const previous = ipc.dispatchEvent!
      ipc.dispatchEvent = (name, payload) => {
        events.push([name, payload])
        previous(name, payload)
      }
      const ok = await handler.postMessage({ cmd: 'has_config', args: {} })
      const bad = await handler.postMessage({ cmd: 'create_worklog', args: { issueid: '1' } })
      await handler.postMessage({ cmd: 'set_daily_goal', args: { hours: 6 } })
      await new Promise((resolve) => setTimeout(resolve, 200))
      return { ok, bad, events }
    })
    expect(result.ok).toEqual({ ok: true, value: true })
    expect(result.bad).toEqual({
      ok: false,
      error: 'invalid args `issueId` for command `create_worklog`: command create_worklog missing required key issueId',
    })
    expect(result.events).toEqual([['daily-goal-changed', 6]])
  })
})
