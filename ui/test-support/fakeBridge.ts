// The bridge over the TypeScript model of the native side, in the page's own process: calls go to
// the model with their wire form (channels as "__CHANNEL__:<id>"), events and channel messages come
// back as the shell would deliver them.
import type { Bridge } from '../shared/bridge/bridge'
import { createRouting } from '../shared/bridge/routing'
import { toWireArgs } from '../shared/bridge/webview'
import { FakeNative, type FakeNativeOptions } from '../tools/fake-native/model'

export interface FakeBridge extends Bridge {
  native: FakeNative
}

/** A bridge over a fresh model (or the given one). */
export function createFakeBridge(native: FakeNative | FakeNativeOptions = {}): FakeBridge {
  const model = native instanceof FakeNative ? native : new FakeNative(native)
  const routing = createRouting()
  model.onEvent((name, payload) => {
    for (const handler of routing.listenersOf(name)) handler(payload)
  })
  const ctx = { sendChannel: (id: number, message: unknown) => routing.channel(id)?.onmessage(message) }

  async function call(cmd: string, args: unknown): Promise<unknown> {
    const envelope = await model.call(cmd, toWireArgs(args), ctx)
    if (!envelope.ok) throw envelope.error
    return envelope.value
  }

  return {
    native: model,
    invoke: (cmd, args) => call(cmd, args) as never,
    invokeAddon: (cmd, args) => call(cmd, args) as never,
    ...routing.methods,
  }
}
