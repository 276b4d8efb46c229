// The native test host's wire: JSON lines.
//   in:  {"id": n, "cmd": "start_timer", "args": {...}}
//   out: {"id": n, "ok": true, "value": ...} | {"id": n, "ok": false, "error": "..."}
//        {"event": "worklog-saved", "payload": ...}
//        {"channel": id, "message": ...}      (a progress-channel message of a running call)
// Diagnostics go to standard error. `jsonLinesBackend` speaks it as a client over any pair of
// streams (the host's stdin and stdout); `serveJsonLines` speaks it as a host over the TS model.
import { createInterface } from 'node:readline'
import type { Readable, Writable } from 'node:stream'
import type { Envelope } from '../shared/bridge/bridge'
import type { Json } from '../shared/bridge/types'
import type { FakeNative } from '../tools/fake-native/model'
import type { NativeBackend } from './backend'

type Incoming =
  | { id: number; ok: boolean; value?: Json; error?: string }
  | { event: string; payload?: Json }
  | { channel: number; message: Json }

/** A client of a JSON-lines host; channel messages go to the call whose channel id they name. */
export function jsonLinesBackend(
  input: Writable,
  output: Readable,
  onClose: () => Promise<void> = async () => {},
): NativeBackend {
  const pending = new Map<number, (envelope: Envelope) => void>()
  const channelSenders = new Map<number, (message: Json) => void>()
  const listeners = new Set<(name: string, payload: Json) => void>()
  let nextId = 1
  const lines = createInterface({ input: output })
  lines.on('line', (line) => {
    if (line.trim() === '') return
    let message: Incoming
    try {
      message = JSON.parse(line) as Incoming
    } catch {
      console.error(`[test-host] unreadable line: ${line}`)
      return
    }
    if ('event' in message) {
      for (const listener of [...listeners]) listener(message.event, message.payload ?? null)
    } else if ('channel' in message) {
      channelSenders.get(message.channel)?.(message.message)
    } else {
      const settle = pending.get(message.id)
      pending.delete(message.id)
      settle?.(message.ok ? { ok: true, value: message.value ?? null } : { ok: false, error: String(message.error) })
    }
  })
  lines.on('close', () => {
    for (const settle of pending.values()) settle({ ok: false, error: 'the native test host ended' })
    pending.clear()
  })

  return {
    call(cmd, args, sendChannel) {
      const id = nextId++
      const channelIds = Object.values(args !== null && typeof args === 'object' ? args : {})
        .filter((value): value is string => typeof value === 'string' && /^__CHANNEL__:\d+$/.test(value))
        .map((value) => Number(value.split(':')[1]))
      for (const channelId of channelIds) channelSenders.set(channelId, (message) => sendChannel(channelId, message))
      return new Promise<Envelope>((resolve) => {
        pending.set(id, (envelope) => {
          for (const channelId of channelIds) channelSenders.delete(channelId)
          resolve(envelope)
        })
        input.write(`${JSON.stringify({ id, cmd, args: args ?? {} })}\n`)
      })
    },
    onEvent(listener) {
      listeners.add(listener)
      return () => {
        listeners.delete(listener)
      }
    },
    async close() {
      input.end()
      await onClose()
    },
  }
}

/** Serves the TS model over JSON lines, as the native test host serves the real core. */
export function serveJsonLines(native: FakeNative, input: Readable, output: Writable): void {
  const write = (value: unknown) => output.write(`${JSON.stringify(value)}\n`)
  native.onEvent((event, payload) => write({ event, payload }))
  createInterface({ input }).on('line', (line) => {
    if (line.trim() === '') return
    const { id, cmd, args } = JSON.parse(line) as { id: number; cmd: string; args: unknown }
    void native
      .call(cmd, args, { sendChannel: (channel, message) => write({ channel, message }) })
      .then((envelope) =>
        write(envelope.ok ? { id, ok: true, value: envelope.value } : { id, ok: false, error: envelope.error }),
      )
  })
}
