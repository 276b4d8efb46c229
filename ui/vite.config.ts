import react from '@vitejs/plugin-react'
import { createHash } from 'node:crypto'
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { defineConfig, type Plugin } from 'vite'
import { readAppVersion } from './tools/appVersion'
import { readHolidayDataVersion } from './tools/holidayDataVersion'
import { CONTENT_SECURITY_POLICY } from './tools/csp'

const root = fileURLToPath(new URL('.', import.meta.url))

/**
 * This build's debug identifier: a digest of every input of the pages, so the same sources always
 * build the same files (and the embedded copy matches a rebuild).
 */
function buildId(): string {
  const hash = createHash('sha256')
  const visit = (path: string) => {
    if (statSync(path).isDirectory()) {
      for (const name of readdirSync(path).sort()) if (name !== 'node_modules') visit(join(path, name))
    } else {
      hash.update(path.slice(root.length)).update(readFileSync(path))
    }
  }
  for (const input of [
    'main',
    'popover',
    'shared',
    'public',
    'index.html',
    'popover.html',
    'package-lock.json',
    '.env',
  ]) {
    try {
      visit(join(root, input))
    } catch {
      // An input that does not exist adds nothing.
    }
  }
  const hex = hash.digest('hex')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`
}

function contentSecurityPolicy(): Plugin {
  return {
    name: 'kolvex-csp',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: () => [
        {
          tag: 'meta',
          attrs: { 'http-equiv': 'Content-Security-Policy', content: CONTENT_SECURITY_POLICY },
          injectTo: 'head-prepend',
        },
      ],
    },
  }
}

interface ModuleInfo {
  isEntry: boolean
  importers: readonly string[]
}

const atStart = new Map<string, boolean>()

/** Whether a module is reached from a page's entry by static imports alone (no dynamic import on the way). */
function loadedAtStart(
  id: string,
  getModuleInfo: (id: string) => ModuleInfo | null,
  visiting = new Set<string>(),
): boolean {
  const known = atStart.get(id)
  if (known !== undefined) return known
  const info = getModuleInfo(id)
  if (!info) return false
  if (info.isEntry) return true
  if (visiting.has(id)) return false
  visiting.add(id)
  const reached = info.importers.some((importer) => loadedAtStart(importer, getModuleInfo, visiting))
  visiting.delete(id)
  // A cycle's answer while it is being walked is not final; only a reached module is remembered
  // before the walk ends.
  if (reached || visiting.size === 0) atStart.set(id, reached)
  return reached
}

export default defineConfig({
  root,
  base: './',
  plugins: [react(), contentSecurityPolicy()],
  define: {
    __KOLVEX_BUILD_ID__: JSON.stringify(buildId()),
    __KOLVEX_VERSION__: JSON.stringify(readAppVersion()),
    __HOLIDAY_DATA_VERSION__: JSON.stringify(readHolidayDataVersion()),
  },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      input: {
        main: `${root}index.html`,
        popover: `${root}popover.html`,
      },
      output: {
        // The libraries and shared code the pages load at start (the framework, the theme, the bridge)
        // go in one shared module; what only a view loaded on first use needs (charts, spreadsheets,
        // holidays) stays in that view's own chunks, off the first frame's path.
        manualChunks: (id: string, { getModuleInfo }: { getModuleInfo: (id: string) => ModuleInfo | null }) =>
          (id.includes('/node_modules/') || id.includes('/shared/')) && loadedAtStart(id, getModuleInfo)
            ? 'shared'
            : undefined,
      },
    },
  },
})
