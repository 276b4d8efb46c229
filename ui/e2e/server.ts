// Serves the built pages on 127.0.0.1 as the shell's asset scheme does: the same lookup fallbacks,
// MIME types and content security policy.
import { createServer, type Server } from 'node:http'
import { readFile } from 'node:fs/promises'
import { extname, join, normalize } from 'node:path'
import { CONTENT_SECURITY_POLICY } from '../tools/csp'

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.svg': 'image/svg+xml',
}

export interface StaticServer {
  origin: string
  close(): Promise<void>
}

/** Starts a server over a built dist folder on an ephemeral loopback port. */
export async function serveDist(dist: string, manifest: readonly string[]): Promise<StaticServer> {
  const files = new Set(manifest)
  const lookup = (path: string): string => {
    for (const candidate of [path, `${path}.html`, `${path}/index.html`]) if (files.has(candidate)) return candidate
    return 'index.html'
  }
  const server: Server = createServer((request, response) => {
    let path: string
    try {
      path = decodeURIComponent(new URL(request.url ?? '/', 'http://127.0.0.1').pathname).replace(/^\//, '')
    } catch {
      path = ''
    }
    const asset = lookup(normalize(path).replace(/^(\.\.(\/|$))+/, ''))
    readFile(join(dist, asset)).then(
      (body) => {
        response.writeHead(200, {
          'Content-Type': MIME[extname(asset)] ?? 'application/octet-stream',
          'Content-Security-Policy': CONTENT_SECURITY_POLICY,
          'Cache-Control': 'no-store',
        })
        response.end(body)
      },
      () => {
        response.writeHead(500)
        response.end()
      },
    )
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const address = server.address()
  if (address === null || typeof address === 'string') throw new Error('no port')
  return {
    origin: `http://127.0.0.1:${address.port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  }
}
