// The one interface through which the pages reach the native side. Two implementations: over the
// web view (webview.ts) and, in tests, over the TypeScript model of the native commands.
import type { AddonCommands, AddonCommandName, UpdateInfo, UpdateProgress } from './addons'
import { Channel } from './channel'
import type { CommandName, Commands } from './commands'
import type { AppEventName, AppEvents } from './events'
import type { Json } from './types'

/** Stops a listener; calling it twice is harmless. */
export type Unlisten = () => void

/** The reply envelope of one call, as the shell answers it. */
export type Envelope = { ok: true; value: unknown } | { ok: false; error: string }

export interface Bridge {
  /** Calls a native command; rejects with the command's error text (a string). */
  invoke<C extends CommandName>(cmd: C, args: Commands[C]['args']): Promise<Commands[C]['result']>
  /** Calls a shell add-on command; rejects with its error text. */
  invokeAddon<C extends AddonCommandName>(cmd: C, args: AddonCommands[C]['args']): Promise<AddonCommands[C]['result']>
  /** Follows an application event sent to all windows. */
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten>
  /** A channel for a command's messages; release it when its last message has come. */
  createChannel<T>(onMessage: (message: T) => void): Channel<T>
  releaseChannel(channel: Channel<never>): void
}

/** A pending update: its description and the routine that downloads, verifies and installs it. */
export interface Update extends UpdateInfo {
  downloadAndInstall(onProgress?: (progress: UpdateProgress) => void): Promise<void>
}

/** A settings-store file opened by name, as the pages use it. */
export interface SettingsStore {
  readonly path: string
  get(key: string): Promise<Json>
  set(key: string, value: Json): Promise<void>
  delete(key: string): Promise<boolean>
  entries(): Promise<[string, Json][]>
  save(): Promise<void>
}

/** Builds the add-on helpers the pages use over a bridge. */
export function addonsOver(bridge: Bridge) {
  return {
    /** Opens a settings-store file ("user-data.bin", "auth-session.bin"). */
    async loadStore(path: string): Promise<SettingsStore> {
      await bridge.invokeAddon('plugin:store|load', { path })
      return {
        path,
        get: (key) => bridge.invokeAddon('plugin:store|get', { path, key }),
        set: async (key, value) => {
          await bridge.invokeAddon('plugin:store|set', { path, key, value })
        },
        delete: (key) => bridge.invokeAddon('plugin:store|delete', { path, key }),
        entries: () => bridge.invokeAddon('plugin:store|entries', { path }),
        save: async () => {
          await bridge.invokeAddon('plugin:store|save', { path })
        },
      }
    },
    /** Asks the update server for a newer version; null when this one is current. */
    async checkForUpdate(): Promise<Update | null> {
      const info = await bridge.invokeAddon('plugin:updater|check', {})
      if (info === null) return null
      return {
        ...info,
        async downloadAndInstall(onProgress) {
          const channel = bridge.createChannel<UpdateProgress>((progress) => onProgress?.(progress))
          try {
            await bridge.invokeAddon('plugin:updater|download_and_install', { onEvent: channel })
          } finally {
            bridge.releaseChannel(channel)
          }
        },
      }
    },
    /** Restarts the program (after an installed update). */
    relaunch: async () => {
      await bridge.invokeAddon('plugin:process|restart', {})
    },
    minimizeWindow: async () => {
      await bridge.invokeAddon('plugin:window|minimize', {})
    },
    closeWindow: async () => {
      await bridge.invokeAddon('plugin:window|close', {})
    },
    startDragging: async () => {
      await bridge.invokeAddon('plugin:window|start_dragging', {})
    },
    toggleMaximize: async () => {
      await bridge.invokeAddon('plugin:window|toggle_maximize', {})
    },
    /** Pops the program's native application menu up under this rectangle of the page. */
    popupAppMenu: async (anchor: { x: number; y: number; width: number; height: number }) => {
      await bridge.invokeAddon('plugin:window|popup_app_menu', anchor)
    },
    getVersion: () => bridge.invokeAddon('plugin:app|version', {}),
    /** Sends an application event to every window. */
    emit: async <E extends AppEventName>(event: E, payload: AppEvents[E]) => {
      await bridge.invokeAddon('plugin:event|emit', { event, payload: payload as Json })
    },
  }
}
