// Test pages of single modules (e2e/pages/*.html), built like the product's pages into a folder of
// their own and served by the same static server, so a test can drive a module in Chromium before a
// screen uses it.
import react from '@vitejs/plugin-react'
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, relative } from 'node:path'
import { build } from 'vite'
import { readAppVersion } from '../tools/appVersion'
import { readHolidayDataVersion } from '../tools/holidayDataVersion'
import { UI_ROOT } from './harness'
import { serveDist, type StaticServer } from './server'

export interface TestPages extends StaticServer {
  /** The address of a page by its file name in e2e/pages ("data-layer.html"). */
  url(page: string): string
}

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? files(path).map((file) => join(name, file)) : [name]
  })
}

/** Builds the named pages of e2e/pages and serves them; close() stops the server and removes the build. */
export async function buildTestPages(pages: string[]): Promise<TestPages> {
  const outDir = mkdtempSync(join(tmpdir(), 'kolvex-test-pages-'))
  await build({
    configFile: false,
    root: UI_ROOT,
    base: './',
    logLevel: 'warn',
    plugins: [react()],
    define: { __KOLVEX_BUILD_ID__: JSON.stringify('test-pages'), __KOLVEX_VERSION__: JSON.stringify(readAppVersion()),
      __HOLIDAY_DATA_VERSION__: JSON.stringify(readHolidayDataVersion()) },
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      chunkSizeWarningLimit: 4000,
      rollupOptions: { input: Object.fromEntries(pages.map((page) => [page.replace(/\.html$/, ''), join(UI_ROOT, 'e2e/pages', page)])) },
    },
  })
  const server = await serveDist(outDir, files(outDir).map((file) => relative('.', file)))
  return {
    origin: server.origin,
    url: (page) => `e2e/pages/${page}`,
    async close() {
      await server.close()
      rmSync(outDir, { recursive: true, force: true })
    },
  }
}
