// The page side of a bridge's events and channels, the same over the web view and over the
// TypeScript model: what `listen` and `createChannel` register, and the look-ups of the side that
// delivers an event or a channel message.
import type { Bridge, Unlisten } from './bridge'
import { Channel } from './channel'

export interface Routing {
  /** The listeners of `event` now: a copy, so that a listener may stop listening while called. */
  listenersOf(event: string): ((payload: unknown) => void)[]
  /** The open channel with this number, if any. */
  channel(id: number): Channel<unknown> | undefined
  /** The bridge's own methods over this routing. */
  methods: Pick<Bridge, 'listen' | 'createChannel' | 'releaseChannel'>
}

export function createRouting(): Routing {
  const listeners = new Map<string, Set<(payload: unknown) => void>>()
  const channels = new Map<number, Channel<unknown>>()
  let nextChannelId = 1
  return {
    listenersOf: (event) => [...(listeners.get(event) ?? [])],
    channel: (id) => channels.get(id),
    methods: {
      async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
        const set = listeners.get(event) ?? new Set()
        listeners.set(event, set)
        const wrapped = handler as (payload: unknown) => void
        set.add(wrapped)
        return () => {
          set.delete(wrapped)
        }
      },
      createChannel<T>(onMessage: (message: T) => void): Channel<T> {
        const channel = new Channel<T>(nextChannelId++, onMessage)
        channels.set(channel.id, channel as unknown as Channel<unknown>)
        return channel
      },
      releaseChannel(channel) {
        channels.delete(channel.id)
      },
    },
  }
}
