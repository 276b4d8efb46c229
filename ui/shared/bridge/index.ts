// The pages' entry to the native side. Every module calls through here, so that a test can put the
// bridge over the TypeScript model in place of the web view's (`setBridge`).
import type { AppEventName, AppEvents } from './events'
import type { AddonCommandName, AddonCommands } from './addons'
import { addonsOver, type Bridge, type Unlisten } from './bridge'
import type { Channel } from './channel'
import type { CommandName, Commands, NoArgCommand } from './commands'
import { createWebViewBridge } from './webview'

let current: Bridge | null = null

/** The bridge in use: the web view's unless a test set another. */
export function getBridge(): Bridge {
  current ??= createWebViewBridge()
  return current
}

/** Replaces the bridge (tests); returns the previous one. */
export function setBridge(bridge: Bridge | null): Bridge | null {
  const previous = current
  current = bridge
  return previous
}

/** Calls a native command; rejects with its error text. */
export function invoke<C extends NoArgCommand>(cmd: C): Promise<Commands[C]['result']>
export function invoke<C extends CommandName>(cmd: C, args: Commands[C]['args']): Promise<Commands[C]['result']>
export function invoke<C extends CommandName>(cmd: C, args?: Commands[C]['args']): Promise<Commands[C]['result']> {
  return getBridge().invoke(cmd, (args ?? {}) as Commands[C]['args'])
}

/** Calls a shell add-on command; rejects with its error text. */
export function invokeAddon<C extends AddonCommandName>(
  cmd: C,
  args: AddonCommands[C]['args'],
): Promise<AddonCommands[C]['result']> {
  return getBridge().invokeAddon(cmd, args)
}

/** Follows an application event; resolves to the function that stops following it. */
export function listen<E extends AppEventName>(event: E, handler: (payload: AppEvents[E]) => void): Promise<Unlisten> {
  return getBridge().listen<AppEvents[E]>(event, handler)
}

/** A channel for a command's messages. */
export function createChannel<T>(onMessage: (message: T) => void): Channel<T> {
  return getBridge().createChannel(onMessage)
}

export function releaseChannel(channel: Channel<never>): void {
  getBridge().releaseChannel(channel)
}

const lazyBridge: Bridge = {
  invoke: (cmd, args) => getBridge().invoke(cmd, args),
  invokeAddon: (cmd, args) => getBridge().invokeAddon(cmd, args),
  listen: (event, handler) => getBridge().listen(event, handler),
  createChannel: (onMessage) => getBridge().createChannel(onMessage),
  releaseChannel: (channel) => getBridge().releaseChannel(channel),
}

/** The add-ons the pages use: settings store, updater, process restart, window buttons, version, emit. */
export const addons = addonsOver(lazyBridge)

export type { Bridge, Envelope, SettingsStore, Unlisten, Update } from './bridge'
export type { AppEventName, AppEvents } from './events'
export type { AddonCommandName, AddonCommands, UpdateInfo, UpdateProgress } from './addons'
export type { CommandArgs, CommandName, CommandResults, Commands } from './commands'
export { Channel, CHANNEL_PREFIX } from './channel'
export { BRIDGE_UNAVAILABLE } from './webview'
export type * from './types'
