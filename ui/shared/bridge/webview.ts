// The bridge over the shell's web view. The shell injects, at document start, the object
// `window.__KOLVEX_IPC__` and the script-message handler `kolvexIpc` (a handler with reply):
//   call:    window.webkit.messageHandlers.kolvexIpc.postMessage({cmd, args})
//            → {ok: true, value} or {ok: false, error}  (an object, or its JSON text)
//   events:  the shell calls window.__KOLVEX_IPC__.dispatchEvent(name, payload)
//   channel: the shell calls window.__KOLVEX_IPC__.dispatchChannel(id, message)
// Payloads and messages are JSON values handed over as arguments, never spliced into script text.
// This module installs the two dispatch functions on that object when it loads.
import type { Bridge, Envelope } from './bridge'
import { createRouting } from './routing'
import type { Json } from './types'

/** The text a call is rejected with when the page runs outside the shell. */
export const BRIDGE_UNAVAILABLE = 'native bridge unavailable'

/** The object the shell injects; the bridge fills in the two dispatch functions. */
export interface IpcHost {
  dispatchEvent?: (name: string, payload: unknown) => void
  dispatchChannel?: (id: number, message: unknown) => void
}

interface MessageHandler {
  postMessage(message: { cmd: string; args: Json }): Promise<unknown>
}

declare global {
  interface Window {
    __KOLVEX_IPC__?: IpcHost
    webkit?: { messageHandlers?: { kolvexIpc?: MessageHandler } }
  }
}

/** The JSON form of an argument object: channels become "__CHANNEL__:<id>", undefined keys go. */
export function toWireArgs(args: unknown): Json {
  return args === undefined ? {} : (JSON.parse(JSON.stringify(args)) as Json)
}

/** Reads the shell's reply, which may arrive as an object or as its JSON text. */
export function readEnvelope(reply: unknown): Envelope {
  const value: unknown = typeof reply === 'string' ? JSON.parse(reply) : reply
  if (value !== null && typeof value === 'object' && 'ok' in value) {
    const envelope = value as { ok: unknown; value?: unknown; error?: unknown }
    if (envelope.ok === true) return { ok: true, value: envelope.value ?? null }
    return { ok: false, error: typeof envelope.error === 'string' ? envelope.error : JSON.stringify(envelope.error) }
  }
  return { ok: false, error: 'malformed reply from the native side' }
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}

/** Creates the bridge of a page running in the shell's web view. */
export function createWebViewBridge(win: Window = window): Bridge {
  const routing = createRouting()

  const host: IpcHost = win.__KOLVEX_IPC__ ?? {}
  host.dispatchEvent = (name, payload) => {
    for (const handler of routing.listenersOf(name)) {
      try {
        handler(payload)
      } catch (error) {
        console.error(`[bridge] listener of "${name}" failed:`, error)
      }
    }
  }
  host.dispatchChannel = (id, message) => {
    routing.channel(id)?.onmessage(message)
  }
  if (win.__KOLVEX_IPC__ === undefined && win.webkit?.messageHandlers?.kolvexIpc) win.__KOLVEX_IPC__ = host

  async function call(cmd: string, args: unknown): Promise<unknown> {
    const handler = win.webkit?.messageHandlers?.kolvexIpc
    if (!handler) throw BRIDGE_UNAVAILABLE
    let reply: unknown
    try {
      reply = await handler.postMessage({ cmd, args: toWireArgs(args) })
    } catch (error) {
      throw errorText(error)
    }
    const envelope = readEnvelope(reply)
    if (!envelope.ok) throw envelope.error
    return envelope.value
  }

  return {
    invoke: (cmd, args) => call(cmd, args) as never,
    invokeAddon: (cmd, args) => call(cmd, args) as never,
    ...routing.methods,
  }
}
