// The shell add-on commands the pages call, by their wire names "plugin:<add-on>|<command>".
// The shell admits only these (its capability); every other add-on command answers the ACL text.
import type { Channel } from './channel'
import type { Json } from './types'

/** An update the updater found: the newer version, its release notes and date. */
export interface UpdateInfo {
  version: string
  currentVersion: string
  notes: string | null
  date: string | null
}

/** Download progress of an update: the bytes of one chunk, and the total when the server said it. */
export type UpdateProgress =
  | { event: 'Started'; contentLength: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' }

export interface AddonCommands {
  /** Opens (creating when missing) a settings-store file by plain name, e.g. "user-data.bin". */
  'plugin:store|load': { args: { path: string }; result: null }
  /** The value under a key, or null when the key is absent. */
  'plugin:store|get': { args: { path: string; key: string }; result: Json }
  'plugin:store|set': { args: { path: string; key: string; value: Json }; result: null }
  /** Whether the key existed. */
  'plugin:store|delete': { args: { path: string; key: string }; result: boolean }
  /** Every key and value of the file, in insertion order. */
  'plugin:store|entries': { args: { path: string }; result: [string, Json][] }
  'plugin:store|save': { args: { path: string }; result: null }
  /** The newer update, or null when this version is current. */
  'plugin:updater|check': { args: Record<string, never>; result: UpdateInfo | null }
  'plugin:updater|download_and_install': { args: { onEvent: Channel<UpdateProgress> }; result: null }
  'plugin:process|restart': { args: Record<string, never>; result: null }
  'plugin:window|minimize': { args: Record<string, never>; result: null }
  'plugin:window|close': { args: Record<string, never>; result: null }
  'plugin:window|start_dragging': { args: Record<string, never>; result: null }
  'plugin:window|toggle_maximize': { args: Record<string, never>; result: null }
  /** Pops the native application menu up under this rectangle of the page (the menu button's). */
  'plugin:window|popup_app_menu': { args: { x: number; y: number; width: number; height: number }; result: null }
  'plugin:app|version': { args: Record<string, never>; result: string }
  /** Sends an application event to every window, this one included. */
  'plugin:event|emit': { args: { event: string; payload: Json }; result: null }
}

export type AddonCommandName = keyof AddonCommands

export const ADDON_COMMANDS: readonly AddonCommandName[] = [
  'plugin:store|load',
  'plugin:store|get',
  'plugin:store|set',
  'plugin:store|delete',
  'plugin:store|entries',
  'plugin:store|save',
  'plugin:updater|check',
  'plugin:updater|download_and_install',
  'plugin:process|restart',
  'plugin:window|minimize',
  'plugin:window|close',
  'plugin:window|start_dragging',
  'plugin:window|toggle_maximize',
  'plugin:window|popup_app_menu',
  'plugin:app|version',
  'plugin:event|emit',
]
