// The native side the end-to-end pages talk to: the TypeScript model in this process, or the native
// test host (kolvex-test-host: the real dispatcher and core, JSON lines on stdin/stdout) when
// KOLVEX_TEST_HOST names its executable.
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { Envelope } from '../shared/bridge/bridge'
import type { Json } from '../shared/bridge/types'
import { FakeNative, type FakeNativeOptions } from '../tools/fake-native/model'
import { jsonLinesBackend } from './jsonLines'

export interface NativeBackend {
  /** Answers one call; channel messages go to sendChannel while it runs. */
  call(cmd: string, args: unknown, sendChannel: (id: number, message: Json) => void): Promise<Envelope>
  /** Follows the events the native side sends to all windows. */
  onEvent(listener: (name: string, payload: Json) => void): () => void
  close(): Promise<void>
}

/** The TypeScript model as the native side. */
export function modelBackend(options: FakeNativeOptions = {}): NativeBackend & { native: FakeNative } {
  const native = new FakeNative(options)
  return {
    native,
    call: (cmd, args, sendChannel) => native.call(cmd, args, { sendChannel }),
    onEvent: (listener) => native.onEvent(listener),
    close: async () => {},
  }
}

/** The native test host as a child process; its diagnostics pass through to our standard error. */
export function testHostBackend(
  executable: string,
  args: string[] = [],
  env: NodeJS.ProcessEnv = process.env,
): NativeBackend {
  const child = spawn(executable, args, { env, stdio: ['pipe', 'pipe', 'inherit'] })
  return jsonLinesBackend(child.stdin, child.stdout, async () => {
    if (child.exitCode === null) await once(child, 'exit')
  })
}

/** The environment of a native side living in `home`, so that no test touches real settings. */
function homeEnv(home: string): NodeJS.ProcessEnv {
  return { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data') }
}

/**
 * The native side of a user whose files live in `home` (kept across a restart of the test host; the
 * caller removes it): the test host when KOLVEX_TEST_HOST names it, else the model with `model`.
 */
export function backendAt(home: string, model: FakeNativeOptions = {}): NativeBackend {
  const host = process.env.KOLVEX_TEST_HOST
  if (!host) return modelBackend(model)
  return testHostBackend(host, ['--timing-scale', '0.05'], homeEnv(home))
}

/**
 * The test host when KOLVEX_TEST_HOST names it (with a fresh home and data folder of its own), else
 * the TypeScript model.
 */
export function defaultBackend(): NativeBackend {
  const host = process.env.KOLVEX_TEST_HOST
  if (!host) return modelBackend()
  const home = mkdtempSync(join(tmpdir(), 'kolvex-e2e-'))
  const backend = testHostBackend(host, ['--timing-scale', '0.01'], homeEnv(home))
  return {
    ...backend,
    close: async () => {
      await backend.close()
      rmSync(home, { recursive: true, force: true })
    },
  }
}
