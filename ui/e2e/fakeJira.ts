// The fake Jira site as a process (tests/fakes/jira_server), for runs against the native core: it
// can be stopped, so that connections are refused, and started again on the same port.
import { spawn, type ChildProcess } from 'node:child_process'
import { once } from 'node:events'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createInterface } from 'node:readline'

export interface FakeJiraRequest {
  method: string
  target: string
  body: string
}

export interface FakeJira {
  origin: string
  port: number
  /** Stops the process: the port refuses connections until start(). */
  stop(): Promise<void>
  /** Starts it again on the same port, from the same seed (its request log starts empty). */
  start(): Promise<void>
  requests(): Promise<FakeJiraRequest[]>
  worklogs(): Promise<Record<string, unknown>[]>
  close(): Promise<void>
}

/** The fake-jira executable beside a build's kolvex-test-host, unless KOLVEX_FAKE_JIRA names one. */
export function fakeJiraExecutable(testHost: string): string {
  return process.env.KOLVEX_FAKE_JIRA ?? join(testHost, '..', '..', 'fakes', 'jira_server', 'fake-jira')
}

async function launch(executable: string, port: number, seed: string): Promise<{ child: ChildProcess; port: number }> {
  const child = spawn(executable, [String(port), seed], { stdio: ['ignore', 'pipe', 'inherit'] })
  const lines = createInterface({ input: child.stdout! })
  const [line] = await Promise.race([
    once(lines, 'line') as Promise<[string]>,
    once(child, 'exit').then(() => {
      throw new Error('fake-jira ended before it listened')
    }),
  ])
  const match = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(line)
  if (!match) throw new Error(`fake-jira said: ${line}`)
  return { child, port: Number(match[1]) }
}

export async function startFakeJira(executable: string, seed: unknown): Promise<FakeJira> {
  const dir = mkdtempSync(join(tmpdir(), 'kolvex-fake-jira-'))
  const seedPath = join(dir, 'seed.json')
  writeFileSync(seedPath, JSON.stringify(seed))
  const first = await launch(executable, 0, seedPath)
  const port = first.port
  let child = first.child
  let running = true
  const origin = `http://127.0.0.1:${port}`
  const stop = async () => {
    if (!running) return
    running = false
    const exited = once(child, 'exit')
    child.kill('SIGTERM')
    await exited
  }
  const fetchJson = async <T>(path: string): Promise<T> => (await (await fetch(`${origin}${path}`)).json()) as T
  return {
    origin,
    port,
    stop,
    async start() {
      if (running) return
      ;({ child } = await launch(executable, port, seedPath))
      running = true
    },
    requests: () => fetchJson<FakeJiraRequest[]>('/_fake/requests'),
    worklogs: () => fetchJson<Record<string, unknown>[]>('/_fake/worklogs'),
    async close() {
      await stop()
      rmSync(dir, { recursive: true, force: true })
    },
  }
}
