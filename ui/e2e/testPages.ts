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

export interface TestPagesOptions {
  /** Unminified, so that a profile names the functions (default: minified). */
  minify?: boolean
  /**
   * React's and the libraries' production builds, as the product ships them. Vite takes the mode from
   * NODE_ENV, which the test runner sets to "test": without this the pages run the development
   * builds (prop checks, warnings), right for tests and several times slower for measurements.
   */
  production?: boolean
}

/** Builds the named pages of e2e/pages and serves them; close() stops the server and removes the build. */
export async function buildTestPages(
  pages: string[],
  { minify = true, production = false }: TestPagesOptions = {},
): Promise<TestPages> {
  const outDir = mkdtempSync(join(tmpdir(), 'kolvex-test-pages-'))
  const nodeEnv = process.env.NODE_ENV
  if (production) process.env.NODE_ENV = 'production'
  try {
    await buildPages(pages, outDir, minify)
  } finally {
    if (production && nodeEnv === undefined) delete process.env.NODE_ENV
    else if (production) process.env.NODE_ENV = nodeEnv
  }
  const server = await serveDist(
    outDir,
    files(outDir).map((file) => relative('.', file)),
  )
  return {
    origin: server.origin,
    url: (page) => `e2e/pages/${page}`,
    async close() {
      await server.close()
      if (!process.env.KOLVEX_KEEP_PAGES) rmSync(outDir, { recursive: true, force: true })
      else console.log(`test pages kept in ${outDir}`)
    },
  }
}

async function buildPages(pages: string[], outDir: string, minify: boolean): Promise<void> {
  await build({
    configFile: false,
    root: UI_ROOT,
    base: './',
    logLevel: 'warn',
    plugins: [react()],
    define: {
      __KOLVEX_BUILD_ID__: JSON.stringify('test-pages'),
      __KOLVEX_VERSION__: JSON.stringify(readAppVersion()),
      __HOLIDAY_DATA_VERSION__: JSON.stringify(readHolidayDataVersion()),
    },
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      // Left unminified for a profile that names the functions (the benchmarks' KOLVEX_BENCH_PROFILE).
      minify,
      chunkSizeWarningLimit: 4000,
      rollupOptions: {
        input: Object.fromEntries(pages.map((page) => [page.replace(/\.html$/, ''), join(UI_ROOT, 'e2e/pages', page)])),
      },
    },
  })
}
