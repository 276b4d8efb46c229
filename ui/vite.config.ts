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
  for (const input of ['main', 'popover', 'shared', 'public', 'index.html', 'popover.html', 'package-lock.json', '.env']) {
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
      handler: () => [{ tag: 'meta', attrs: { 'http-equiv': 'Content-Security-Policy', content: CONTENT_SECURITY_POLICY }, injectTo: 'head-prepend' }],
    },
  }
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
        // Everything both pages import (the framework, the theme, the bridge) goes in one shared module.
        manualChunks: (id: string) => (id.includes('/node_modules/') || id.includes('/shared/') ? 'shared' : undefined),
      },
    },
  },
})
