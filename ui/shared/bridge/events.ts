// The closed map of the application events the pages follow: each name with the payload its sender
// sends. `listen`, `useNativeEvent` and the event add-on's `emit` take only these names, so a misspelt
// event or a payload read as the wrong type fails to compile instead of never firing.
import type { ConnectivityDto, Json, PendingCountDto, ReconciledDto, SyncWarningDto } from './types'

export interface AppEvents {
  /** A worklog write was stored: its start in ms, or null. */
  'worklog-saved': number | null
  /** The worklogs of one issue were read again from Jira: its key. */
  'worklogs-refreshed': string
  /** A chunk of a date range's background read arrived: the range key. */
  'worklog-range-progress': string
  'sync-warning': SyncWarningDto
  'config-changed': null
  'connectivity-changed': ConnectivityDto
  'pending-writes-changed': PendingCountDto
  'worklog-reconciled': ReconciledDto
  /** The daily goal in hours. */
  'daily-goal-changed': number
  /** Sent to the popover page each time its window is shown. */
  'tray-popover:refresh': null
  /** A relayed browser sign-in result; its receiver checks its shape before using it. */
  'oauth-callback': Json
  /** A view to show, or null for the current one. */
  'main-window:navigate': string | null
  'check-for-updates': null
  'show-about': null
  /** The list of unclaimed drafts changed (a stop kept one, or one was claimed): how many it holds. */
  'unclaimed-drafts-changed': number
  /** The shell saved a download of the page: the name the page suggested and the file it wrote. */
  'download-finished': { suggestedName: string; path: string }
  /** A download of the page could not be saved: the name the page suggested and why. */
  'download-failed': { suggestedName: string; error: string }
  /**
   * A run left the timer, however it ended (a stop from any page, the tray menu, the browser
   * extension or the exit; a drop; a discard): its start in ms.
   */
  'timer-stopped': number
  /** Sent on every timer change; the pages poll the timer instead. */
  'timer-state-changed': null
}

export type AppEventName = keyof AppEvents
