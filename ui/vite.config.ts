import react from '@vitejs/plugin-react'
import { randomUUID } from 'node:crypto'
import { fileURLToPath } from 'node:url'
import { defineConfig, type Plugin } from 'vite'
import { CONTENT_SECURITY_POLICY } from './tools/csp'

const root = fileURLToPath(new URL('.', import.meta.url))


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
    __KOLVEX_BUILD_ID__: JSON.stringify(randomUUID()),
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
