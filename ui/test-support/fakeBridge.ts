// The bridge over the TypeScript model of the native side, in the page's own process: calls go to
// the model with their wire form (channels as "__CHANNEL__:<id>"), events and channel messages come
// back as the shell would deliver them.
import type { Bridge, Unlisten } from '../shared/bridge/bridge'
import { Channel } from '../shared/bridge/channel'
import { toWireArgs } from '../shared/bridge/webview'
import { FakeNative, type FakeNativeOptions } from '../tools/fake-native/model'

export interface FakeBridge extends Bridge {
  native: FakeNative
}

/** A bridge over a fresh model (or the given one). */
export function createFakeBridge(native: FakeNative | FakeNativeOptions = {}): FakeBridge {
  const model = native instanceof FakeNative ? native : new FakeNative(native)
  const listeners = new Map<string, Set<(payload: unknown) => void>>()
  const channels = new Map<number, Channel<unknown>>()
  let nextChannelId = 1
  model.onEvent((name, payload) => {
    for (const handler of [...(listeners.get(name) ?? [])]) handler(payload)
  })
  const ctx = { sendChannel: (id: number, message: unknown) => channels.get(id)?.onmessage(message) }

  async function call(cmd: string, args: unknown): Promise<unknown> {
    const envelope = await model.call(cmd, toWireArgs(args), ctx)
    if (!envelope.ok) throw envelope.error
    return envelope.value
  }

  return {
    native: model,
    invoke: (cmd, args) => call(cmd, args) as never,
    invokeAddon: (cmd, args) => call(cmd, args) as never,
    async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
      const set = listeners.get(event) ?? new Set()
      listeners.set(event, set)
      const wrapped = handler as (payload: unknown) => void
      set.add(wrapped)
      return () => { set.delete(wrapped) }
    },
    createChannel<T>(onMessage: (message: T) => void): Channel<T> {
      const channel = new Channel<T>(nextChannelId++, onMessage)
      channels.set(channel.id, channel as unknown as Channel<unknown>)
      return channel
    },
    releaseChannel(channel) {
      channels.delete(channel.id)
    },
  }
}
