// The native side the end-to-end pages talk to. Today that is the TypeScript model; the native test
// host (kolvex-test-host, JSON lines on stdin/stdout) plugs in behind the same interface.
import type { Envelope } from '../shared/bridge/bridge'
import type { Json } from '../shared/bridge/types'
import { FakeNative, type FakeNativeOptions } from '../tools/fake-native/model'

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
